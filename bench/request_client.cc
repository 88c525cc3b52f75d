// The references for the control tools' start to finish: the exchanges
// their algorithms fix, straight on the socket, and the report they print.
//   request_client init   as `zeb_init kav0`: attach unit 0, S_IOCGETMODE,
//                         S_IOCGETMTU, S_IOCGETMRU, one report line pair
//   request_client stat   as `zeb_stat kav0`: attach unit 0, S_IOCGETMODE,
//                         S_IOCGETSTATS, the title line and the counters
//   request_client all    as `zeb_stat -a`: walk the cards as zeb_stat does
//                         (probe with attaches on one clone stream, then a
//                         fresh stream per port with its two requests and
//                         its line), until a probe finds no further card
//                         or 64 ports' worth of cards are done
// Every attach is the tools' own: DL_ATTACH_REQ out, the SIGALRM handler
// and a 15 s alarm set, the acknowledgement in, the alarm cleared.
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "bench/raw_stream.h"
#include "portaccess/control.h"
#include "portaccess/dlpi.h"
#include "portaccess/port_stats.h"
#include "portaccess/scc_mode.h"

namespace {

namespace pa = portaccess;
using streams::wire::Header;

constexpr int kPortsPerCard = 4;
constexpr int kLastUnit = 150;
constexpr int kMostPorts = 64;  // zeb_stat -a's count, spent a card at a time

extern "C" void on_alarm(int) { _exit(1); }

struct Client {
  int fd = -1;
  std::int32_t next_id = 1;
  alignas(4) std::uint32_t reply[pa::DLBUF_WORDS];
  pa::scc_mode sm{};
  pa::port_stats st{};
};

// One attach; true when the driver acknowledged it.
bool attach(Client& c, std::uint32_t unit) {
  const dl_attach_req_t req{DL_ATTACH_REQ, unit};
  if (!bench::raw::send(c.fd, Header{streams::wire::MSG, 0, sizeof req, -1, 0}, &req, sizeof req)) _exit(1);
  ::signal(SIGALRM, on_alarm);
  ::alarm(15);
  Header h{};
  if (bench::raw::receive(c.fd, h, c.reply, sizeof c.reply) < 4) _exit(1);
  ::alarm(0);
  return c.reply[0] == DL_OK_ACK;
}

int request(Client& c, int cmd, void* dp, int len) {
  return bench::raw::request(c.fd, c.next_id++, cmd, -1, dp, len);
}

bool open_clone(Client& c) {
  c.fd = bench::raw::open_node("kav");
  c.next_id = 1;
  return c.fd >= 0;
}

int init() {
  Client c;
  if (!open_clone(c) || !attach(c, 0)) return 1;
  int mtu = 0, mru = 0;
  if (request(c, pa::S_IOCGETMODE, &c.sm, sizeof c.sm) < 0 || request(c, pa::S_IOCGETMTU, &mtu, sizeof mtu) < 0 ||
      request(c, pa::S_IOCGETMRU, &mru, sizeof mru) < 0)
    return 1;
  // zeb_init's report of the record, from the same name tables.
  unsigned config = c.sm.sm_config;
  if (config == pa::CONN_RESET) {
    std::printf("%s%d reset\n", "kav", 0);
    return 0;
  }
  if (config == 0x60) config = pa::CONN_ECHO;
  std::printf(
      "port=%s%d speed=%d, mode=%s, loopback=%s, nrzi=%s, mtu=%d, mru=%d,\n"
      "\ttxc=%s, rxc=%s, txd=%s, rxd=%s, signal=%s.\n",
      "kav", 0, c.sm.sm_baud, pa::modenames[config & 0x07], pa::loopnames[(config >> 5) & 3],
      pa::yesno[(config & pa::CONN_NRZI) ? 1 : 0], mtu, mru, pa::txclockname(c.sm.sm_txc),
      pa::rxclockname(c.sm.sm_rxc), pa::txdnames[c.sm.sm_iflags & pa::INV_TXD],
      pa::rxdnames[c.sm.sm_iflags & pa::INV_RXD], (config & pa::CONN_SIGNAL) ? "yes" : "no");
  return 0;
}

unsigned average(std::uint32_t bytes, std::uint32_t frames) {
  if (frames == 0) return 0;
  return bytes / frames > 1600 ? 1600 : bytes / frames;
}

int stat() {
  Client c;
  if (!open_clone(c) || !attach(c, 0)) return 1;
  if (request(c, pa::S_IOCGETMODE, &c.sm, sizeof c.sm) < 0 || request(c, pa::S_IOCGETSTATS, &c.st, sizeof c.st) < 0)
    return 1;
  std::fputs("    speed   ipkts   opkts  undrun  ovrrun   abort     crc   isize   osize", stdout);
  std::fputs("\n", stdout);
  std::printf(" %7u %7u %7u %7u %7u %7u %7u %7u %7u", static_cast<unsigned>(c.sm.sm_baud), c.st.ipack,
              c.st.opack, static_cast<unsigned>(c.st.under), static_cast<unsigned>(c.st.over),
              static_cast<unsigned>(c.st.abort), static_cast<unsigned>(c.st.crc), average(c.st.ichar, c.st.ipack),
              average(c.st.ochar, c.st.opack));
  std::putchar('\n');
  return 0;
}

// The first unit at or above start that attaches, probed on one stream.
int first_unit(int start) {
  Client c;
  if (!open_clone(c)) return -1;
  int found = -1;
  for (int u = start; u < kLastUnit && found < 0; ++u)
    if (attach(c, static_cast<std::uint32_t>(u))) found = u;
  ::close(c.fd);
  return found;
}

bool one_port(int unit) {
  Client c;
  if (!open_clone(c)) return false;
  const bool ok = attach(c, static_cast<std::uint32_t>(unit)) &&
                  request(c, pa::S_IOCGETMODE, &c.sm, sizeof c.sm) >= 0 &&
                  request(c, pa::S_IOCGETSTATS, &c.st, sizeof c.st) >= 0;
  if (ok) {
    std::printf(" kav%d\t%7u %7u %7u %7u %7u %7u %7u %7u %7u", unit, static_cast<unsigned>(c.sm.sm_baud),
                c.st.ipack, c.st.opack, static_cast<unsigned>(c.st.under), static_cast<unsigned>(c.st.over),
                static_cast<unsigned>(c.st.abort), static_cast<unsigned>(c.st.crc),
                average(c.st.ichar, c.st.ipack), average(c.st.ochar, c.st.opack));
    std::putchar('\n');
  }
  ::close(c.fd);
  return ok;
}

int all() {
  std::fputs(" port      speed   ipkts   opkts  undrun  ovrrun   abort     crc   isize   osize", stdout);
  std::fputs("\n", stdout);
  int next = 0;
  for (int ports = kMostPorts; ports > 0; ports -= kPortsPerCard) {
    const int card = first_unit(next);
    if (card < 0) break;
    for (int i = 0; i < kPortsPerCard; ++i)
      if (!one_port(card + i)) break;
    next = card + kPortsPerCard;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "init") == 0) return init();
  if (argc == 2 && std::strcmp(argv[1], "stat") == 0) return stat();
  if (argc == 2 && std::strcmp(argv[1], "all") == 0) return all();
  std::fprintf(stderr, "usage: request_client init|stat|all\n");
  return 2;
}
