// The bounded wait every DLPI reply reader rests on.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "portaccess/dlpi.h"
#include "portaccess/report.h"

namespace portaccess {

namespace {

/// Seconds a reply may take before the tool ends.
constexpr unsigned REPLY_TIMEOUT = 15;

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

}  // namespace portaccess
