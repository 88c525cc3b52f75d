// zeb_stat's command line: every argument is checked where it enters, in
// order, and the first refused one ends the program.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zeb_stat/zeb_stat.h"

namespace zeb_stat {

namespace {

constexpr const char* USAGE_LINES[] = {
    "Usage: ",
    "zeb_stat [-f] -a|num_of_ports   :Display stats on all ports/number of ports",
    "zeb_stat [-f] device [period]   :Display stats on device (e.g. kavX)",
    "zeb_stat -c [-f] -a|num_of_ports     :Clear stats on all ports/number of ports",
    "zeb_stat -c [-f] device              :Clear device (e.g. kavX)",
};

[[noreturn]] void invalid_input(const char* arg) {
  std::printf("Invalid input -- %s.\n", arg);
  std::exit(1);
}

/// The value of a number argument's leading digits, as atoi gives it: the
/// long that strtol reads, reduced to an int by wrapping (never undefined).
int leading_value(const char* arg) { return static_cast<int>(std::strtol(arg, nullptr, 10)); }

void option(Run& run, const char* arg) {
  if (std::strlen(arg) > 2) invalid_input(arg);
  switch (arg[1]) {
    case 'c':
      run.do_clear = 1;
      break;
    case 'f':
      run.do_full = 1;
      break;
    case 'a':
      run.numPorts = MAX_PORTS;
      break;
    case 'd':
      run.debug = 1;
      break;
    case 'j':
      break;  // taken by take_output before the parse
    default:
      // A digit would be a negative number, which nothing takes; any other
      // letter, or none, is passed over.
      if (std::isdigit(static_cast<unsigned char>(arg[1]))) invalid_input(arg);
      break;
  }
}

/// Appends a device name to devprefix and makes it ifname; a name that
/// does not fit either buffer is refused.
void device_name(Run& run, const char* arg) {
  const std::size_t len = std::strlen(arg);
  if (std::strlen(run.devprefix) + len >= sizeof run.devprefix ||
      static_cast<std::size_t>(run.ifname() - run.errstr) + len >= sizeof run.errstr) {
    std::fprintf(stderr, "zeb_stat: device name too long: %s\n", arg);
    std::exit(1);
  }
  run.do_all = 0;
  std::memcpy(run.ifname(), arg, len + 1);
  // NOLINTNEXTLINE(clang-analyzer-security.insecureAPI.strcpy): the length is checked above.
  std::strcat(run.devprefix, arg);
}

}  // namespace

void usage() {
  std::fprintf(stderr, "%s\n%s\n%s\n%s\n%s\n", USAGE_LINES[0], USAGE_LINES[1], USAGE_LINES[2],
               USAGE_LINES[3], USAGE_LINES[4]);
  std::exit(1);
}

int argtoint(const char* text) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (end == text || errno != 0 || v < INT_MIN || v > INT_MAX) return -1;
  return static_cast<int>(v);
}

int parse_args(Run& run, int argc, char** argv) {
  if (argc < 2) usage();
  int interval = 0;
  std::uint8_t devices = 0;  // device names seen; only "any yet?" matters
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] == '-') {
      option(run, arg);
    } else if (std::isdigit(static_cast<unsigned char>(arg[0]))) {
      const int value = leading_value(arg);
      if (devices == 0 && (value > MAX_PORTS || value < 1)) {
        std::fprintf(stderr, "zeb_stat: bad port number: %s\n", arg);
        std::exit(1);
      }
      if (value > MAX_SLEEP) {
        std::fprintf(stderr, "zeb-stat: interval too long:Max is %d: %s.\n", MAX_SLEEP, arg);
        std::exit(1);
      }
      if (value < 0) {
        std::fprintf(stderr, "zeb-stat: invalid interval: %s.\n", arg);
        std::exit(1);
      }
      if (run.debug)
        std::printf("period %d, numPorts=%d, devpref[0]=%d.\n", value, run.numPorts, devices);
      // Before any device name the first number is the port count; every
      // later number is the interval, the last one winning.
      if (devices == 0 && run.numPorts == 0) {
        run.numPorts = value;
        interval = 0;
      } else {
        interval = value;
      }
    } else {
      device_name(run, arg);
      ++devices;
    }
  }
  return interval;
}

}  // namespace zeb_stat
