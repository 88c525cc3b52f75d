// The DLPI request builders beyond the attach request.
#include "portaccess/dlpi_requests.h"

#include <cstdio>
#include <cstring>

#include "portaccess/dlpi.h"
#include "portaccess/report.h"

namespace portaccess {

namespace {

/// Sends len bytes of record as the control part, with the data part when
/// data is given; a failing putmsg ends the tool with "<name>:  putmsg".
void send(int fd, const void* record, int len, const strbuf* data, int flags, const char* name) {
  // The leading 0 is maxlen, which putmsg ignores. The const_cast is needed because strbuf holds a
  // plain char pointer, though putmsg only reads through it.
  const strbuf ctl{0, len, static_cast<char*>(const_cast<void*>(record))};
  if (putmsg(fd, &ctl, data, flags) < 0) {
    char what[64];
    std::snprintf(what, sizeof what, "%s:  putmsg", name);
    syserr(what);
  }
}

/// Ends the tool unless length bytes fit the message buffer behind a fixed
/// record of fixed bytes.
void check_addr(const char* name, int length, int fixed) {
  // Both sides are kept as int so that a negative length is caught by the comparison and not
  // turned into a huge unsigned one.
  const int room = DLMSG_BYTES - fixed;
  if (length < 0 || length > room) err("%s:  address length %d not in 0..%d", name, length, room);
}

/// The three requests that carry one address right behind their record.
void addrreq(int fd, std::uint32_t prim, const unsigned char* addr, int length, const char* name) {
  // Must come before the copies below, which rely on it to stay inside buf.
  check_addr(name, length, sizeof(dl_addr_req_t));
  alignas(std::uint32_t) char buf[DLMSG_BYTES];
  // The offset equals the record size, so the address starts right behind it. With three 32-bit
  // words, a 6-byte address is sent as length 6 at offset 12, in a control part of 18 bytes.
  const dl_addr_req_t req{prim, static_cast<std::uint32_t>(length), sizeof(dl_addr_req_t)};
  std::memcpy(buf, &req, sizeof req);
  // Skipping the copy at length 0 lets addr be null then, which memcpy does not allow even for no
  // bytes.
  if (length > 0) std::memcpy(buf + sizeof req, addr, static_cast<std::size_t>(length));
  send(fd, buf, static_cast<int>(sizeof req) + length, nullptr, 0, name);
}

}  // namespace

void dlinforeq(int fd) {
  const dl_info_req_t req{DL_INFO_REQ};
  // DLPI wants the information request sent as a high-priority message, hence RS_HIPRI; the other
  // requests here pass flags 0.
  send(fd, &req, sizeof req, nullptr, RS_HIPRI, "dlinforeq");
}

void dlbindreq(int fd, std::uint32_t sap, std::uint32_t max_conind, std::uint16_t service_mode,
               std::uint16_t conn_mgmt, std::uint32_t xidtest) {
  // The values fill the record by position, so their order must follow the fields of
  // dl_bind_req_t.
  const dl_bind_req_t req{DL_BIND_REQ, sap, max_conind, service_mode, conn_mgmt, xidtest};
  send(fd, &req, sizeof req, nullptr, 0, "dlbindreq");
}

void dlunbindreq(int fd) {
  const dl_unbind_req_t req{DL_UNBIND_REQ};
  send(fd, &req, sizeof req, nullptr, 0, "dlunbindreq");
}

void dldetachreq(int fd) {
  const dl_detach_req_t req{DL_DETACH_REQ};
  send(fd, &req, sizeof req, nullptr, 0, "dldetachreq");
}

void dlpromisconreq(int fd, std::uint32_t level) {
  const dl_promiscon_req_t req{DL_PROMISCON_REQ, level};
  send(fd, &req, sizeof req, nullptr, 0, "dlpromiscon");
}

void dlpromiscoff(int fd, std::uint32_t level) {
  const dl_promiscoff_req_t req{DL_PROMISCOFF_REQ, level};
  send(fd, &req, sizeof req, nullptr, 0, "dlpromiscoff");
}

void dlphysaddrreq(int fd, std::uint32_t addrtype) {
  const dl_phys_addr_req_t req{DL_PHYS_ADDR_REQ, addrtype};
  send(fd, &req, sizeof req, nullptr, 0, "dlphysaddrreq");
}

void dlenabmultireq(int fd, const unsigned char* addr, int length) {
  addrreq(fd, DL_ENABMULTI_REQ, addr, length, "dlenabmultireq");
}

void dldisabmultireq(int fd, const unsigned char* addr, int length) {
  addrreq(fd, DL_DISABMULTI_REQ, addr, length, "dldisabmultireq");
}

void dlsetphysaddrreq(int fd, const unsigned char* addr, int length) {
  addrreq(fd, DL_SET_PHYS_ADDR_REQ, addr, length, "dlsetphysaddrreq");
}

void dlunitdatareq(int fd, const unsigned char* addr, int addrlen, std::int32_t minpri,
                   std::int32_t maxpri, const char* data, int datalen) {
  // Both lengths are checked before anything is copied or sent, so a bad data length leaves no
  // half-made request on the stream.
  check_addr("dlunitdatareq", addrlen, sizeof(dl_unitdata_req_t));
  if (datalen < 0 || datalen > DLMSG_DATA_MAX)
    err("dlunitdatareq:  data length %d not in 0..%d", datalen, DLMSG_DATA_MAX);
  alignas(std::uint32_t) char buf[DLMSG_BYTES];
  const dl_unitdata_req_t req{DL_UNITDATA_REQ, static_cast<std::uint32_t>(addrlen),
                              sizeof(dl_unitdata_req_t), {minpri, maxpri}};
  std::memcpy(buf, &req, sizeof req);
  if (addrlen > 0) std::memcpy(buf + sizeof req, addr, static_cast<std::size_t>(addrlen));
  // The data is passed by pointer and not copied into buf, so only the address counts against
  // DLMSG_BYTES. Since the strbuf is handed over even when datalen is 0, an empty data part is
  // still sent.
  const strbuf dat{0, datalen, const_cast<char*>(data)};
  send(fd, buf, static_cast<int>(sizeof req) + addrlen, &dat, 0, "dlunitdatareq");
}

}  // namespace portaccess
