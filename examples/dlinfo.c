/* dlinfo: asks a DLPI provider what it is, and prints its answer.
 *
 *   dlinfo DEVICE [PPA]
 *
 * Opens DEVICE (for example /dev/kav), attaches PPA first when one is given
 * (a style 2 provider), sends DL_INFO_REQ and prints the fields of the
 * DL_INFO_ACK that comes back. A plain STREAMS and DLPI program: it uses
 * <stropts.h>, <sys/dlpi.h> and the standard calls, nothing else.
 * Exit status 0 with the answer, 1 on any failure.
 */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <stropts.h>
#include <sys/dlpi.h>
#include <unistd.h>

/* Milliseconds an answer may take. */
#define ANSWER_WAIT_MS 10000

/* Room for any acknowledgement, aligned for its records. */
static union {
  t_uscalar_t primitive;
  dl_info_ack_t info;
  dl_ok_ack_t ok;
  dl_error_ack_t error;
  char bytes[1024];
} answer;

static int fail(const char *what) {
  fprintf(stderr, "dlinfo: %s: %s\n", what, strerror(errno));
  return 1;
}

/* Sends one primitive as the control part of a message. */
static int send_primitive(int fd, void *record, int len, int flags) {
  struct strbuf ctl;
  ctl.maxlen = 0;
  ctl.len = len;
  ctl.buf = record;
  return putmsg(fd, &ctl, NULL, flags);
}

/* Waits for one message and takes its control part into answer; the
 * primitive it carries, or -1. */
static long receive(int fd) {
  struct pollfd p;
  struct strbuf ctl;
  int flags = 0;
  p.fd = fd;
  p.events = POLLIN | POLLPRI;
  p.revents = 0;
  if (poll(&p, 1, ANSWER_WAIT_MS) != 1) {
    if (errno == 0) errno = ETIME;
    return -1;
  }
  ctl.maxlen = sizeof answer;
  ctl.len = 0;
  ctl.buf = answer.bytes;
  if (getmsg(fd, &ctl, NULL, &flags) < 0) return -1;
  if (ctl.len < (int)sizeof answer.primitive) {
    errno = EPROTO;
    return -1;
  }
  return (long)answer.primitive;
}

static void print_error_ack(void) {
  fprintf(stderr, "dlinfo: DL_ERROR_ACK for primitive %u: dl_errno %u, unix errno %u\n",
          answer.error.dl_error_primitive, answer.error.dl_errno, answer.error.dl_unix_errno);
}

static int attach(int fd, const char *ppa_text) {
  dl_attach_req_t req;
  char *end;
  long got;
  req.dl_primitive = DL_ATTACH_REQ;
  req.dl_ppa = (t_uscalar_t)strtoul(ppa_text, &end, 0);
  if (*ppa_text == '\0' || *end != '\0') {
    fprintf(stderr, "dlinfo: PPA must be a number: %s\n", ppa_text);
    return 1;
  }
  if (send_primitive(fd, &req, sizeof req, 0) < 0) return fail("putmsg DL_ATTACH_REQ");
  got = receive(fd);
  if (got < 0) return fail("getmsg");
  if (got == DL_ERROR_ACK) {
    print_error_ack();
    return 1;
  }
  if (got != DL_OK_ACK) {
    fprintf(stderr, "dlinfo: expected DL_OK_ACK, got primitive %ld\n", got);
    return 1;
  }
  return 0;
}

static const char *style_name(t_uscalar_t style) {
  if (style == DL_STYLE1) return "style 1";
  if (style == DL_STYLE2) return "style 2";
  return "unknown style";
}

static const char *state_name(t_uscalar_t state) {
  switch (state) {
    case DL_UNATTACHED: return "unattached";
    case DL_UNBOUND: return "unbound";
    case DL_IDLE: return "idle";
    default: return "other";
  }
}

int main(int argc, char **argv) {
  dl_info_req_t req;
  long got;
  int fd;
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: dlinfo DEVICE [PPA]\n");
    return 2;
  }
  fd = open(argv[1], O_RDWR);
  if (fd < 0) return fail(argv[1]);
  if (argc == 3 && attach(fd, argv[2]) != 0) return 1;

  req.dl_primitive = DL_INFO_REQ;
  if (send_primitive(fd, &req, sizeof req, RS_HIPRI) < 0) return fail("putmsg DL_INFO_REQ");
  got = receive(fd);
  if (got < 0) return fail("getmsg");
  if (got == DL_ERROR_ACK) {
    print_error_ack();
    return 1;
  }
  if (got != DL_INFO_ACK) {
    fprintf(stderr, "dlinfo: expected DL_INFO_ACK, got primitive %ld\n", got);
    return 1;
  }
  printf("%s: DLPI version %u, %s provider\n", argv[1], answer.info.dl_version,
         style_name(answer.info.dl_provider_style));
  printf("state %u (%s)\n", answer.info.dl_current_state, state_name(answer.info.dl_current_state));
  printf("mac type %u%s\n", answer.info.dl_mac_type, answer.info.dl_mac_type == DL_HDLC ? " (HDLC)" : "");
  printf("service mode 0x%x%s\n", answer.info.dl_service_mode,
         (answer.info.dl_service_mode & DL_CLDLS) ? " (connectionless)" : "");
  printf("sdu %u to %u bytes\n", answer.info.dl_min_sdu, answer.info.dl_max_sdu);
  printf("address length %u, sap length %d\n", answer.info.dl_addr_length, answer.info.dl_sap_length);
  if (close(fd) < 0) return fail("close");
  return 0;
}
