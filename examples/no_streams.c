/* libnostreams: the STREAMS calls as a C library without STREAMS has them,
 * every one failing with ENOSYS. A STREAMS program built on this system
 * links against it (as it would against such a C library's stubs) and runs
 * against the simulated card with the stream layer preloaded in front:
 *
 *   LD_PRELOAD=libzebstreams.so dlinfo /dev/kav
 *
 * Without the layer it fails as it would on a system without STREAMS.
 */
#include <errno.h>
#include <stropts.h>

static int no_streams(void) {
  errno = ENOSYS;
  return -1;
}

int getmsg(int fildes, struct strbuf *ctlptr, struct strbuf *dataptr, int *flagsp) {
  (void)fildes, (void)ctlptr, (void)dataptr, (void)flagsp;
  return no_streams();
}

int getpmsg(int fildes, struct strbuf *ctlptr, struct strbuf *dataptr, int *bandp, int *flagsp) {
  (void)fildes, (void)ctlptr, (void)dataptr, (void)bandp, (void)flagsp;
  return no_streams();
}

int putmsg(int fildes, const struct strbuf *ctlptr, const struct strbuf *dataptr, int flags) {
  (void)fildes, (void)ctlptr, (void)dataptr, (void)flags;
  return no_streams();
}

int putpmsg(int fildes, const struct strbuf *ctlptr, const struct strbuf *dataptr, int band,
            int flags) {
  (void)fildes, (void)ctlptr, (void)dataptr, (void)band, (void)flags;
  return no_streams();
}

int isastream(int fildes) {
  (void)fildes;
  return 0;
}

int fattach(int fildes, const char *path) {
  (void)fildes, (void)path;
  return no_streams();
}

int fdetach(const char *path) {
  (void)path;
  return no_streams();
}
