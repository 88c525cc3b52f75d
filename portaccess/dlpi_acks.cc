// The acknowledgement readers beyond DL_OK_ACK. The order of the length and
// priority checks differs between the pairs and is kept as it is.
#include "portaccess/dlpi.h"
#include "portaccess/dlpi_reply.h"
#include "portaccess/dlpi_requests.h"
#include "portaccess/report.h"

namespace portaccess {

namespace {

bool high_priority(const dlreply_t& r) { return r.flags == RS_HIPRI; }
// A negative length reads as a huge one, as the unsigned compare makes it.
bool shorter(const dlreply_t& r, std::size_t smallest) {
  return static_cast<unsigned>(r.len) < smallest;
}

}  // namespace

void dlinfoack(int fd, char* bufp) {
  const dlreply_t r = dlreply(fd, bufp, DL_INFO_ACK, "dlinfoack");
  if (shorter(r, DL_INFO_ACK_SIZE)) err("dlinfoack:  response ctl.len too short:  %d", r.len);
  if (!high_priority(r)) err("dlinfoack:  DL_INFO_ACK was not M_PCPROTO");
}

void dlerrorack(int fd, char* bufp) {
  const dlreply_t r = dlreply(fd, bufp, DL_ERROR_ACK, "dlerrorack");
  if (shorter(r, DL_ERROR_ACK_SIZE)) err("dlerrorack:  response ctl.len too short:  %d", r.len);
  if (!high_priority(r)) err("dlerrorack:  DL_ERROR_ACK was not M_PCPROTO");
}

void dlbindack(int fd, char* bufp) {
  const dlreply_t r = dlreply(fd, bufp, DL_BIND_ACK, "dlbindack");
  if (!high_priority(r)) err("dlbindack:  DL_BIND_ACK was not M_PCPROTO");
  if (shorter(r, DL_BIND_ACK_SIZE)) err("dlbindack:  short response ctl.len:  %d", r.len);
}

void dlphysaddrack(int fd, char* bufp) {
  const dlreply_t r = dlreply(fd, bufp, DL_PHYS_ADDR_ACK, "dlphysaddrack");
  if (!high_priority(r)) err("dlphysaddrack:  DL_PHYS_ADDR_ACK was not M_PCPROTO");
  if (shorter(r, DL_PHYS_ADDR_ACK_SIZE)) err("dlphysaddrack:  short response ctl.len:  %d", r.len);
}

}  // namespace portaccess
