// Receiving one DLPI acknowledgement.
#include "portaccess/dlpi_reply.h"

#include "portaccess/dlpi.h"

namespace portaccess {

// Receives into bufp, which needs room for MAXDLBUF bytes, and checks the primitive only once
// ctl.len is filled.
dlreply_t dlreply(int fd, char* bufp, std::uint32_t prim, const char* caller) {
  strbuf ctl{MAXDLBUF, 0, bufp};
  int flags = 0;
  strgetmsg(fd, &ctl, nullptr, &flags, caller);
  expecting(prim, bufp, ctl.len);
  return {ctl.len, flags};
}

}  // namespace portaccess
