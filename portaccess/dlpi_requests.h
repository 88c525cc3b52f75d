/// The DLPI requests and acknowledgement readers beyond the attach exchange:
/// information, bind and unbind, detach, promiscuous mode, multicast,
/// physical address and unit data. Builders send one message and end the
/// tool through syserr when putmsg fails; readers wait 15 seconds for one
/// reply into the caller's buffer and end the tool through err on any check.
#pragma once

#include <cstdint>

namespace portaccess {

/// Bytes of the message buffer a builder lays its request out in; the
/// address must fit behind the fixed record.
inline constexpr int DLMSG_BYTES = 32768;
/// Most data bytes dlunitdatareq sends: the largest part a stream carries.
inline constexpr int DLMSG_DATA_MAX = 65536;

/// DL_INFO_REQ, sent at high priority.
void dlinforeq(int fd);
/// DL_BIND_REQ (20 bytes); service_mode and conn_mgmt are the 16-bit fields
/// at 12 and 14.
void dlbindreq(int fd, std::uint32_t sap, std::uint32_t max_conind, std::uint16_t service_mode,
               std::uint16_t conn_mgmt, std::uint32_t xidtest);
void dlunbindreq(int fd);
void dldetachreq(int fd);
/// DL_PROMISCON_REQ; a putmsg failure reads "dlpromiscon:  putmsg".
void dlpromisconreq(int fd, std::uint32_t level);
/// DL_PROMISCOFF_REQ.
void dlpromiscoff(int fd, std::uint32_t level);
void dlphysaddrreq(int fd, std::uint32_t addrtype);
/// DL_ENABMULTI_REQ, DL_DISABMULTI_REQ, DL_SET_PHYS_ADDR_REQ: 12 + length
/// control bytes, the address at offset 12. A length outside 0 to
/// DLMSG_BYTES - 12 ends the tool: "<routine>:  address length %d not in 0..%d".
void dlenabmultireq(int fd, const unsigned char* addr, int length);
void dldisabmultireq(int fd, const unsigned char* addr, int length);
void dlsetphysaddrreq(int fd, const unsigned char* addr, int length);
/// DL_UNITDATA_REQ: 20 + addrlen control bytes (address at 20) and datalen
/// data bytes in the same message. An address length outside 0 to
/// DLMSG_BYTES - 20 or a data length outside 0 to DLMSG_DATA_MAX ends the
/// tool with "dlunitdatareq:  address length ..." or "dlunitdatareq:  data
/// length %d not in 0..%d".
void dlunitdatareq(int fd, const unsigned char* addr, int addrlen, std::int32_t minpri,
                   std::int32_t maxpri, const char* data, int datalen);

/// Readers: bufp holds at least 8192 writable bytes and keeps the reply.
/// dlinfoack and dlerrorack check the length before the priority; dlbindack
/// and dlphysaddrack the priority before the length.
void dlinfoack(int fd, char* bufp);
void dlerrorack(int fd, char* bufp);
void dlbindack(int fd, char* bufp);
void dlphysaddrack(int fd, char* bufp);

}  // namespace portaccess
