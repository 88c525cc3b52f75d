// The choice of test type and the port mode that goes with it.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "portaccess/scc_mode.h"
#include "zeb_loop/zeb_loop.h"

namespace zeb_loop {

namespace {

using namespace portaccess;

constexpr const char* prompt_lines[] = {
    "1: Internal Test\n",
    "            (internal data loop, internal clocking)\n",
    "2: Test using loopback plugs\n",
    "            (external data loop, internal clocking)\n",
    "3: Test using local or remote modem loopback\n",
    "            (external data loop, external clocking)\n",
    "4: Other, previously set, special mode\n",
    "> ",
};

/// Clock sources and loopback bit of test types 1 to 3; type 4 keeps the
/// port's own.
struct LoopSetup {
  int txc;
  int rxc;
  bool loopback;
};
constexpr LoopSetup setups[] = {
    {CLK_BAUD, CLK_BAUD, true},   // 1: internal loop, baud-rate generator
    {CLK_BAUD, CLK_LINE, false},  // 2: loopback plug returns our own clock
    {CLK_LINE, CLK_LINE, false},  // 3: the modem supplies both clocks
};

/// Reads one answer line into the test's loopstr. A line longer than loopstr keeps its
/// first part and the rest is read and dropped, so it stays one answer.
bool read_answer(Test& test) {
  if (std::fgets(test.loopstr, sizeof test.loopstr, stdin) == nullptr) return false;
  if (std::strchr(test.loopstr, '\n') == nullptr) {
    int c;
    do c = std::getchar();
    while (c != '\n' && c != EOF);
  }
  return true;
}

}  // namespace

void ask_test_type(Test& test) {
  while (test.looptype < 1 || test.looptype > 4) {
    std::printf("%s: Enter test type:\n", test.portname);
    for (const char* line : prompt_lines) std::fputs(line, stdout);
    std::fflush(stdout);
    if (!read_answer(test)) {
      // Asking again would ask for ever.
      std::fprintf(stderr, "\nzeb_loop: no test type given (end of input)\n");
      std::exit(1);
    }
    // A line without a number leaves looptype as it was (and -1, which
    // argtoint cannot tell from none, is out of range all the same).
    const int answer = argtoint(test.loopstr);
    if (answer != -1) test.looptype = answer;
  }
}

void set_test_mode(const Test& test, scc_mode& sm) {
  if (test.looptype >= 1 && test.looptype <= 3) {
    const LoopSetup& s = setups[test.looptype - 1];
    sm.sm_txc = static_cast<std::int8_t>(s.txc);
    sm.sm_rxc = static_cast<std::int8_t>(s.rxc);
    if (s.loopback)
      sm.sm_config |= CONN_LOOPBACK;
    else
      sm.sm_config &= static_cast<std::uint8_t>(~CONN_LOOPBACK);
  }
  sm.sm_baud = static_cast<std::int32_t>(test.speed);
}

void print_config(const Test& test, const scc_mode& sm) {
  const char* loop = (sm.sm_config & CONN_ECHO) ? "echo" : (sm.sm_config & CONN_LOOPBACK) ? "yes" : "no";
  std::printf("%s: speed=%d, loopback=%s, nrzi=%s, txc=%s, rxc=%s\n", test.portname, sm.sm_baud, loop,
              yesno[(sm.sm_config & CONN_NRZI) ? 1 : 0], txclockname(sm.sm_txc),
              rxclockname(sm.sm_rxc));
}

}  // namespace zeb_loop
