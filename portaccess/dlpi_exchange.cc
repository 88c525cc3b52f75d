// The DLPI exchange every tool goes through: a request out, then one reply
// taken under the bounded wait and checked (its primitive, its length, its
// priority) before the caller reads it. Every failure ends the tool with
// its message.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "portaccess/dlpi.h"
#include "portaccess/dlpi_fields.h"
#include "portaccess/dlpi_print.h"
#include "portaccess/dlpi_requests.h"
#include "portaccess/report.h"

namespace portaccess {

namespace {

/// Seconds a reply may take before the tool ends.
constexpr unsigned REPLY_TIMEOUT = 15;

/// What the wait left besides the bytes: control length and flags word.
struct Reply {
  int len;
  int flags;
};

/// Receives one reply (limit MAXDLBUF, no data part) into bufp, with
/// caller's name for the wait's messages, then expecting(prim). Returns only
/// for a reply of at least 4 control bytes that carries prim.
Reply dlreply(int fd, char* bufp, std::uint32_t prim, const char* caller) {
  strbuf ctl{MAXDLBUF, 0, bufp};
  int flags = 0;
  strgetmsg(fd, &ctl, nullptr, &flags, caller);
  expecting(prim, bufp, ctl.len);
  return {ctl.len, flags};
}

bool high_priority(const Reply& r) { return r.flags == RS_HIPRI; }
// A negative length reads as a huge one, as the unsigned compare makes it.
bool shorter(const Reply& r, std::size_t smallest) {
  return static_cast<unsigned>(r.len) < smallest;
}

}  // namespace

void strgetmsg(int fd, strbuf* ctlp, strbuf* datap, int* flagsp, const char* caller) {
  // The time-out ends the tool at once, without stdio (not safe in the
  // handler): what it has printed goes out now, lest it be lost then.
  std::fflush(stdout);
  ::signal(SIGALRM, sigalrm);
  ::alarm(REPLY_TIMEOUT);

  *flagsp = 0;
  const int rc = getmsg(fd, ctlp, datap, flagsp);
  if (rc < 0) {
    // The text of a failed receive; cut to fit when caller is long.
    static char errmsg[80];
    const int saved = errno;
    std::snprintf(errmsg, sizeof errmsg, "%s:  getmsg", caller);
    errno = saved;
    syserr(errmsg);
  }

  ::alarm(0);

  if ((rc & (MORECTL | MOREDATA)) == (MORECTL | MOREDATA))
    err("%s:  MORECTL|MOREDATA", caller);
  if (rc & MORECTL) err("%s:  MORECTL", caller);
  if (rc & MOREDATA) err("%s:  MOREDATA", caller);

  if (ctlp->len < static_cast<int>(sizeof(std::uint32_t)))
    err("getmsg:  control portion length < sizeof (long):  %d", ctlp->len);
}

void expecting(std::uint32_t prim, const void* dlp, int ctl_len) {
  const std::uint32_t got = dlprimitive(dlp, ctl_len);
  if (got == prim) return;
  printdlprim(dlp, ctl_len);
  const char* expected = dlprim(prim);
  const char* received = dlprim(got);
  err("expected %s got %s", expected, received);
}

// The attach exchange: DL_ATTACH_REQ and its DL_OK_ACK.

void dlattachreq(int fd, std::uint32_t ppa) {
  dl_attach_req_t req{DL_ATTACH_REQ, ppa};
  const strbuf ctl{0, sizeof req, reinterpret_cast<char*>(&req)};
  if (putmsg(fd, &ctl, nullptr, 0) < 0) syserr("dlattachreq:  putmsg");
}

void dlokack(int fd, char* bufp) {
  const Reply r = dlreply(fd, bufp, DL_OK_ACK, "dlokack");
  if (shorter(r, sizeof(dl_ok_ack_t))) err("dlokack:  response ctl.len too short:  %d", r.len);
  if (!high_priority(r)) err("dlokack:  DL_OK_ACK was not M_PCPROTO");
  // dl_correct_primitive is left for the caller; nothing here depends on it.
}

// The acknowledgement readers beyond DL_OK_ACK. The order of the length and
// priority checks differs between the pairs and is kept as it is.

void dlinfoack(int fd, char* bufp) {
  const Reply r = dlreply(fd, bufp, DL_INFO_ACK, "dlinfoack");
  if (shorter(r, DL_INFO_ACK_SIZE)) err("dlinfoack:  response ctl.len too short:  %d", r.len);
  if (!high_priority(r)) err("dlinfoack:  DL_INFO_ACK was not M_PCPROTO");
}

void dlerrorack(int fd, char* bufp) {
  const Reply r = dlreply(fd, bufp, DL_ERROR_ACK, "dlerrorack");
  if (shorter(r, DL_ERROR_ACK_SIZE)) err("dlerrorack:  response ctl.len too short:  %d", r.len);
  if (!high_priority(r)) err("dlerrorack:  DL_ERROR_ACK was not M_PCPROTO");
}

void dlbindack(int fd, char* bufp) {
  const Reply r = dlreply(fd, bufp, DL_BIND_ACK, "dlbindack");
  if (!high_priority(r)) err("dlbindack:  DL_BIND_ACK was not M_PCPROTO");
  if (shorter(r, DL_BIND_ACK_SIZE)) err("dlbindack:  short response ctl.len:  %d", r.len);
}

void dlphysaddrack(int fd, char* bufp) {
  const Reply r = dlreply(fd, bufp, DL_PHYS_ADDR_ACK, "dlphysaddrack");
  if (!high_priority(r)) err("dlphysaddrack:  DL_PHYS_ADDR_ACK was not M_PCPROTO");
  if (shorter(r, DL_PHYS_ADDR_ACK_SIZE)) err("dlphysaddrack:  short response ctl.len:  %d", r.len);
}

}  // namespace portaccess
