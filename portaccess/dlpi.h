/// DLPI version 2 records and codes, and the attach exchange every tool uses:
/// dlattachreq, the bounded wait strgetmsg, expecting and dlokack.
#pragma once

#include <cstddef>
#include <cstdint>

#include "streams/stream.h"

namespace portaccess {

using streams::strbuf;

// Primitives.
inline constexpr std::uint32_t DL_INFO_REQ = 0x00;
inline constexpr std::uint32_t DL_BIND_REQ = 0x01;
inline constexpr std::uint32_t DL_UNBIND_REQ = 0x02;
inline constexpr std::uint32_t DL_INFO_ACK = 0x03;
inline constexpr std::uint32_t DL_BIND_ACK = 0x04;
inline constexpr std::uint32_t DL_ERROR_ACK = 0x05;
inline constexpr std::uint32_t DL_OK_ACK = 0x06;
inline constexpr std::uint32_t DL_UNITDATA_REQ = 0x07;
inline constexpr std::uint32_t DL_UNITDATA_IND = 0x08;
inline constexpr std::uint32_t DL_UDERROR_IND = 0x09;
inline constexpr std::uint32_t DL_UDQOS_REQ = 0x0a;
inline constexpr std::uint32_t DL_ATTACH_REQ = 0x0b;
inline constexpr std::uint32_t DL_DETACH_REQ = 0x0c;
inline constexpr std::uint32_t DL_CONNECT_REQ = 0x0d;
inline constexpr std::uint32_t DL_CONNECT_IND = 0x0e;
inline constexpr std::uint32_t DL_CONNECT_RES = 0x0f;
inline constexpr std::uint32_t DL_CONNECT_CON = 0x10;
inline constexpr std::uint32_t DL_TOKEN_REQ = 0x11;
inline constexpr std::uint32_t DL_TOKEN_ACK = 0x12;
inline constexpr std::uint32_t DL_DISCONNECT_REQ = 0x13;
inline constexpr std::uint32_t DL_DISCONNECT_IND = 0x14;
inline constexpr std::uint32_t DL_SUBS_UNBIND_REQ = 0x15;
inline constexpr std::uint32_t DL_RESET_REQ = 0x17;
inline constexpr std::uint32_t DL_RESET_IND = 0x18;
inline constexpr std::uint32_t DL_RESET_RES = 0x19;
inline constexpr std::uint32_t DL_RESET_CON = 0x1a;
inline constexpr std::uint32_t DL_SUBS_BIND_REQ = 0x1b;
inline constexpr std::uint32_t DL_SUBS_BIND_ACK = 0x1c;
inline constexpr std::uint32_t DL_ENABMULTI_REQ = 0x1d;
inline constexpr std::uint32_t DL_DISABMULTI_REQ = 0x1e;
inline constexpr std::uint32_t DL_PROMISCON_REQ = 0x1f;
inline constexpr std::uint32_t DL_PROMISCOFF_REQ = 0x20;
inline constexpr std::uint32_t DL_DATA_ACK_REQ = 0x21;
inline constexpr std::uint32_t DL_DATA_ACK_IND = 0x22;
inline constexpr std::uint32_t DL_DATA_ACK_STATUS_IND = 0x23;
inline constexpr std::uint32_t DL_REPLY_REQ = 0x24;
inline constexpr std::uint32_t DL_REPLY_IND = 0x25;
inline constexpr std::uint32_t DL_REPLY_STATUS_IND = 0x26;
inline constexpr std::uint32_t DL_REPLY_UPDATE_REQ = 0x27;
inline constexpr std::uint32_t DL_REPLY_UPDATE_STATUS_IND = 0x28;
inline constexpr std::uint32_t DL_XID_REQ = 0x29;
inline constexpr std::uint32_t DL_XID_IND = 0x2a;
inline constexpr std::uint32_t DL_XID_RES = 0x2b;
inline constexpr std::uint32_t DL_XID_CON = 0x2c;
inline constexpr std::uint32_t DL_TEST_REQ = 0x2d;
inline constexpr std::uint32_t DL_TEST_IND = 0x2e;
inline constexpr std::uint32_t DL_TEST_RES = 0x2f;
inline constexpr std::uint32_t DL_TEST_CON = 0x30;
inline constexpr std::uint32_t DL_PHYS_ADDR_REQ = 0x31;
inline constexpr std::uint32_t DL_PHYS_ADDR_ACK = 0x32;
inline constexpr std::uint32_t DL_SET_PHYS_ADDR_REQ = 0x33;

// DLPI error codes (dl_errno).
inline constexpr std::uint32_t DL_BADSAP = 0x00;
inline constexpr std::uint32_t DL_BADADDR = 0x01;
inline constexpr std::uint32_t DL_ACCESS = 0x02;
inline constexpr std::uint32_t DL_OUTSTATE = 0x03;
inline constexpr std::uint32_t DL_SYSERR = 0x04;
inline constexpr std::uint32_t DL_BADCORR = 0x05;
inline constexpr std::uint32_t DL_BADDATA = 0x06;
inline constexpr std::uint32_t DL_UNSUPPORTED = 0x07;
inline constexpr std::uint32_t DL_BADPPA = 0x08;
inline constexpr std::uint32_t DL_BADPRIM = 0x09;
inline constexpr std::uint32_t DL_NOTSUPPORTED = 0x12;

// Provider states, styles, service modes, media.
inline constexpr std::uint32_t DL_UNBOUND = 0x00;
inline constexpr std::uint32_t DL_IDLE = 0x03;
inline constexpr std::uint32_t DL_UNATTACHED = 0x04;
inline constexpr std::uint32_t DL_STYLE1 = 0x500;
inline constexpr std::uint32_t DL_STYLE2 = 0x501;
inline constexpr std::uint32_t DL_CODLS = 0x01;
inline constexpr std::uint32_t DL_CLDLS = 0x02;
inline constexpr std::uint32_t DL_HDLC = 0x05;
inline constexpr std::uint32_t DL_VERSION_2 = 2;

/// The PPA zeb_trace attaches: the whole card's trace, no port.
inline constexpr std::uint32_t TRACE_PPA = 0xfffffffe;

struct dl_attach_req_t {
  std::uint32_t dl_primitive;
  std::uint32_t dl_ppa;
};
static_assert(sizeof(dl_attach_req_t) == 8);

struct dl_ok_ack_t {
  std::uint32_t dl_primitive;
  std::uint32_t dl_correct_primitive;
};
static_assert(sizeof(dl_ok_ack_t) == 8);

struct dl_error_ack_t {
  std::uint32_t dl_primitive;
  std::uint32_t dl_error_primitive;
  std::uint32_t dl_errno;
  std::uint32_t dl_unix_errno;
};
static_assert(sizeof(dl_error_ack_t) == 16);

/// The records the further requests send (dlpi_requests.h) and the smallest
/// replies their readers accept.
struct dl_info_req_t {
  std::uint32_t dl_primitive;
};
static_assert(sizeof(dl_info_req_t) == 4);

struct dl_bind_req_t {
  std::uint32_t dl_primitive;
  std::uint32_t dl_sap;
  std::uint32_t dl_max_conind;
  std::uint16_t dl_service_mode;
  std::uint16_t dl_conn_mgmt;
  std::uint32_t dl_xidtest_flg;
};
static_assert(sizeof(dl_bind_req_t) == 20);
static_assert(offsetof(dl_bind_req_t, dl_service_mode) == 12);
static_assert(offsetof(dl_bind_req_t, dl_conn_mgmt) == 14);
static_assert(offsetof(dl_bind_req_t, dl_xidtest_flg) == 16);

/// DL_UNBIND_REQ and DL_DETACH_REQ: the primitive alone.
using dl_unbind_req_t = dl_info_req_t;
using dl_detach_req_t = dl_info_req_t;

/// DL_PROMISCON_REQ and DL_PROMISCOFF_REQ.
struct dl_promisc_req_t {
  std::uint32_t dl_primitive;
  std::uint32_t dl_level;
};
static_assert(sizeof(dl_promisc_req_t) == 8);

struct dl_phys_addr_req_t {
  std::uint32_t dl_primitive;
  std::uint32_t dl_addr_type;
};
static_assert(sizeof(dl_phys_addr_req_t) == 8);

/// DL_ENABMULTI_REQ, DL_DISABMULTI_REQ and DL_SET_PHYS_ADDR_REQ: the address
/// bytes follow the record.
struct dl_addr_req_t {
  std::uint32_t dl_primitive;
  std::uint32_t dl_addr_length;
  std::uint32_t dl_addr_offset;
};
static_assert(sizeof(dl_addr_req_t) == 12);

/// DL_UNITDATA_REQ: the destination address follows the record.
struct dl_unitdata_req_t {
  std::uint32_t dl_primitive;
  std::uint32_t dl_dest_addr_length;
  std::uint32_t dl_dest_addr_offset;
  std::int32_t dl_priority_min;
  std::int32_t dl_priority_max;
};
static_assert(sizeof(dl_unitdata_req_t) == 20);

inline constexpr int DL_INFO_ACK_SIZE = 76;
inline constexpr int DL_ERROR_ACK_SIZE = 16;
inline constexpr int DL_BIND_ACK_SIZE = 24;
inline constexpr int DL_PHYS_ADDR_ACK_SIZE = 12;

/// Receive limit every reply reader gives getmsg.
inline constexpr int MAXDLBUF = 8192;
/// Size, in 32-bit words, of the reply buffers the tools own.
inline constexpr int DLBUF_WORDS = 8192;

/// Sends DL_ATTACH_REQ for ppa; a failed putmsg ends through syserr.
void dlattachreq(int fd, std::uint32_t ppa);
/// Waits (15 s) for DL_OK_ACK into bufp (>= 8192 writable bytes) and checks
/// it; every failure ends the tool with its message.
void dlokack(int fd, char* bufp);
/// The bounded wait every reply reader rests on: getmsg under a 15-second
/// alarm, ending the tool on failure, MORECTL/MOREDATA or a short control part.
void strgetmsg(int fd, strbuf* ctlp, strbuf* datap, int* flagsp, const char* caller);
/// Returns when the control part's first word is prim; otherwise prints it
/// (printdlprim, bounded to ctl_len bytes) and ends with "expected %s got %s".
/// The expected name is formed first: when neither code is listed by dlprim
/// both names show the received code's text (dlprim's one buffer).
void expecting(std::uint32_t prim, const void* dlp, int ctl_len);

}  // namespace portaccess
