// The attach exchange: DL_ATTACH_REQ and its DL_OK_ACK.
#include "portaccess/dlpi.h"
#include "portaccess/dlpi_reply.h"
#include "portaccess/report.h"

namespace portaccess {

void dlattachreq(int fd, std::uint32_t ppa) {
  dl_attach_req_t req{DL_ATTACH_REQ, ppa};
  const strbuf ctl{0, sizeof req, reinterpret_cast<char*>(&req)};
  if (putmsg(fd, &ctl, nullptr, 0) < 0) syserr("dlattachreq:  putmsg");
}

void dlokack(int fd, char* bufp) {
  const dlreply_t r = dlreply(fd, bufp, DL_OK_ACK, "dlokack");
  if (static_cast<unsigned>(r.len) < sizeof(dl_ok_ack_t))
    err("dlokack:  response ctl.len too short:  %d", r.len);
  if (r.flags != RS_HIPRI) err("dlokack:  DL_OK_ACK was not M_PCPROTO");
  // dl_correct_primitive is left for the caller; nothing here depends on it.
}

}  // namespace portaccess
