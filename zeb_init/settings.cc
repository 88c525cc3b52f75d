/*
 * Turns the command-line settings into an edited mode record and a set of marks, without writing
 * to the driver. read_settings fetches the current mode first, so settings not named keep their
 * values, then tries each argument as a bare speed, a single word or a keyword=value pair. A bad
 * argument ends the process, so none of the earlier ones reach the driver either. apply_settings
 * later acts on the record and marks.
 */
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "portaccess/portaccess.h"
#include "zeb_init/zeb_init.h"

namespace zeb_init {

using namespace portaccess;

namespace {

/// True when text begins with keyword.
bool prefix(const char* text, const char* keyword) {
  return std::strncmp(text, keyword, std::strlen(keyword)) == 0;
}

/// Index of the first entry equal to the text after the first '=' of arg;
/// ends the tool when none is.
int lookup(const char* const* table, const char* arg) {
  // Needs an '=' in arg; read_settings sends only such arguments to apply_keyword.
  const char* value = std::strchr(arg, '=') + 1;
  // The table must end in a null pointer. The index returned is itself the value callers store or
  // test, so reordering a table changes what gets written.
  for (int i = 0; table[i] != nullptr; ++i)
    if (std::strcmp(table[i], value) == 0) return i;
  std::fprintf(stderr, "zeb_init: bad arg: %s\n", arg);
  std::exit(1);
}

/// The text after the first '=' read as a number of at least `least`;
/// otherwise `what` names the setting in the message that ends the tool.
int number_value(const char* arg, const char* what, int least) {
  const char* value = std::strchr(arg, '=') + 1;
  const int v = argtoint(value);
  // Unreadable text arrives as -1, below both minimums in use: 0 for speed, 1 for MTU and MRU.
  if (v < least) {
    std::fprintf(stderr, "zeb_init: %s %s\n", what, value);
    std::exit(1);
  }
  return v;
}

void set_speed(scc_mode& sm, int speed) {
  sm.sm_baud = speed;
  // The limit itself is accepted. A larger speed is already in the record, but the exit keeps it
  // from being written.
  if (speed > MAX_BAUDRATE) {
    std::printf("Baud rate set to high. Max is %d.\n", MAX_BAUDRATE);
    std::exit(1);
  }
}

// bit may hold several flags at once, as external_clocks uses it.
void set_bit(scc_mode& sm, int bit, bool on) {
  sm.sm_config = static_cast<std::uint8_t>(on ? (sm.sm_config | bit) : (sm.sm_config & ~bit));
}

// Leaves clock_given unset, so a loop setting in the same run still lets read_settings replace
// both clocks.
void external_clocks(scc_mode& sm, int txc) {
  sm.sm_txc = static_cast<std::int8_t>(txc);
  sm.sm_rxc = CLK_LINE;
  set_bit(sm, CONN_LOOPBACK | CONN_ECHO, false);
}

/// A word without '='.
void apply_word(Port& port, Marks& marks, const char* arg) {
  scc_mode& sm = port.sm;
  if (std::strcmp(arg, "external") == 0) {
    external_clocks(sm, CLK_LINE);
  } else if (std::strcmp(arg, "sender") == 0) {
    external_clocks(sm, CLK_BAUD);
  } else if (std::strcmp(arg, "reset") == 0) {
    // Parsing goes on, so a bad argument after this one still ends the run before the reset.
    marks.reset_asked = true;
  } else if (std::strcmp(arg, "stop") == 0) {
    sm.sm_baud = 0;
  } else {
    std::fprintf(stderr, "Bad arg: %s\n", arg);
    std::exit(1);
  }
}

/// A keyword=value setting; the keywords are tried in this order.
void apply_keyword(Port& port, Marks& marks, const char* arg) {
  scc_mode& sm = port.sm;
  // Matching by prefix lets both loop= and loopback= land here.
  if (prefix(arg, "loop")) {
    marks.loop_given = true;
    const int i = lookup(loopnames, arg);
    if (i == 2) {
      std::printf("loop=echo is no longer an option.\n");
      std::exit(1);
    }
    // 0x9f clears bits 5 and 6, where the loop index goes: 0x61 with index 1 becomes 0x01, then
    // 0x21.
    sm.sm_config = static_cast<std::uint8_t>((sm.sm_config & 0x9f) | (i << 5));
  } else if (prefix(arg, "nrzi")) {
    set_bit(sm, CONN_NRZI, lookup(yesno, arg) == 1);
  } else if (prefix(arg, "signal")) {
    const int i = lookup(yesno, arg);
    if (i == 2) {
      std::printf("Error in signal parameter = %s.\n", arg);
      std::exit(1);
    }
    set_bit(sm, CONN_SIGNAL, i == 1);
  } else if (prefix(arg, "txc")) {
    sm.sm_txc = static_cast<std::int8_t>(lookup(txnames, arg));
    marks.clock_given = true;
  } else if (prefix(arg, "rxc")) {
    sm.sm_rxc = static_cast<std::int8_t>(lookup(rxnames, arg));
    marks.clock_given = true;
  } else if (prefix(arg, "txd")) {
    const int i = lookup(txdnames, arg);
    sm.sm_iflags = static_cast<std::int8_t>((sm.sm_iflags & ~INV_TXD) | i);
  } else if (prefix(arg, "rxd")) {
    const int i = lookup(rxdnames, arg);
    sm.sm_iflags = static_cast<std::int8_t>((sm.sm_iflags & ~INV_RXD) | i);
  } else if (prefix(arg, "mode")) {
    const int i = lookup(modenames, arg);
    sm.sm_config = static_cast<std::uint8_t>((sm.sm_config & ~0x07) | i);
  } else if (prefix(arg, "speed")) {
    set_speed(sm, number_value(arg, "bad speed:", 0));
  } else if (prefix(arg, "mtu")) {
    marks.mtu_given = true;
    port.mtu_set = number_value(arg, "bad mtu:", 1);
  } else if (prefix(arg, "mru")) {
    marks.mru_given = true;
    port.mru_set = number_value(arg, "bad mru:", 1);
  } else {
    std::printf("zeb_init:Bad arg = %s.\n", arg);
    std::exit(1);
  }
}

}  // namespace

int argtoint(const char* text) {
  errno = 0;
  const long v = std::strtol(text, nullptr, 0);
  if (errno != 0 || v < INT_MIN || v > INT_MAX) return -1;
  // strtol gives 0 both for a real zero and for text without a number; the first character tells
  // them apart, so "0" gives 0 and "external" gives -1.
  if (v == 0 && text[0] != '0') return -1;
  return static_cast<int>(v);
}

Marks read_settings(Port& port, int argc, char** argv) {
  Marks marks;
  if (portaccess::strioctl(port.fd, S_IOCGETMODE, -1, sizeof port.sm, &port.sm) < 0)
    request_failed("S_IOCGETMODE", "can't get sync mode info", port);
  // The driver alone sets the reset mark; never write it back.
  port.sm.sm_config = static_cast<std::uint8_t>(port.sm.sm_config & ~CONN_RESET);

  for (int a = 0; a < argc; ++a) {
    const char* arg = argv[a];
    const int speed = argtoint(arg);
    // Words and keyword settings come back negative from argtoint and fall through to the next
    // tests.
    if (speed >= 0)
      set_speed(port.sm, speed);
    else if (std::strchr(arg, '=') == nullptr)
      apply_word(port, marks, arg);
    else
      apply_keyword(port, marks, arg);
  }

  // A loop setting without a clock setting picks the clocks that loop needs.
  if (!marks.reset_asked && marks.loop_given && !marks.clock_given) {
    // Runs after the last argument, so the order of loop and clock settings doesn't matter. Config
    // 0x20 gives loop index 1 and CLK_BAUD for both clocks; index 0 gives CLK_LINE.
    const int clock = ((port.sm.sm_config >> 5) & 3) != 0 ? CLK_BAUD : CLK_LINE;
    port.sm.sm_txc = static_cast<std::int8_t>(clock);
    port.sm.sm_rxc = static_cast<std::int8_t>(clock);
  }
  return marks;
}

}  // namespace zeb_init
