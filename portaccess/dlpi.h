/// The attach exchange every tool uses (dlattachreq, the bounded wait
/// strgetmsg, expecting and dlokack; dlpi_exchange.cc), over the DLPI
/// version 2 records and codes of <sys/dlpi.h> and the message calls of
/// <stropts.h>.
#pragma once

#include <stropts.h>
#include <sys/dlpi.h>

#include <cstddef>
#include <cstdint>

#include "kav/trace.h"  // TRACE_PPA, the PPA zeb_trace attaches

namespace portaccess {

// The library speaks the driver's interface by its own names.
using namespace kav;

// The records the library lays out must be the ones the card's driver reads.
static_assert(sizeof(dl_attach_req_t) == 8);
static_assert(sizeof(dl_ok_ack_t) == 8);
static_assert(sizeof(dl_error_ack_t) == 16);
static_assert(sizeof(dl_info_req_t) == 4);
static_assert(sizeof(dl_info_ack_t) == 76);
static_assert(sizeof(dl_bind_req_t) == 20);
static_assert(offsetof(dl_bind_req_t, dl_service_mode) == 12);
static_assert(offsetof(dl_bind_req_t, dl_conn_mgmt) == 14);
static_assert(offsetof(dl_bind_req_t, dl_xidtest_flg) == 16);
static_assert(sizeof(dl_bind_ack_t) == 24);
static_assert(sizeof(dl_promiscon_req_t) == 8);
static_assert(sizeof(dl_phys_addr_req_t) == 8);
static_assert(sizeof(dl_phys_addr_ack_t) == 12);
static_assert(sizeof(dl_unitdata_req_t) == 20);
static_assert(sizeof(dl_unitdata_ind_t) == 24);
// And the ones the printers read field by field.
static_assert(sizeof(dl_uderror_ind_t) == 20);
static_assert(sizeof(dl_udqos_req_t) == 12);
static_assert(sizeof(dl_subs_bind_req_t) == 16 && sizeof(dl_subs_bind_ack_t) == 12 &&
              sizeof(dl_subs_unbind_req_t) == 12);
static_assert(sizeof(dl_test_req_t) == 16 && sizeof(dl_test_ind_t) == 24);
static_assert(offsetof(dl_unitdata_req_t, dl_priority) == 12);

/// DL_ENABMULTI_REQ, DL_DISABMULTI_REQ and DL_SET_PHYS_ADDR_REQ share one
/// layout: the address bytes follow the record.
using dl_addr_req_t = dl_enabmulti_req_t;
static_assert(sizeof(dl_addr_req_t) == 12 && sizeof(dl_disabmulti_req_t) == 12 &&
              sizeof(dl_set_phys_addr_req_t) == 12);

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
