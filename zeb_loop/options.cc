// The command line: options before the port name, each selected by the one
// character after its "-", its value the next argument.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "portaccess/scc_mode.h"
#include "zeb_loop/zeb_loop.h"

namespace zeb_loop {

namespace {

constexpr const char* usage_lines[] = {
    "Usage: zeb_loop [ options ] portname\n",
    "Options: -c packet_count\n",
    "         -l packet_length \n",
    "         -s line_speed \n",
    "         -t test_type\n",
    "         -d hex_data_byte\n",
    "         -v (verbose mode)\n",
};

/// The leading decimal number as atoi reads it, 0 when there is none. Out
/// of range values keep strtol's bounds cut to int instead of atoi's
/// undefined result.
int atoi_value(const char* text) {
  const long v = std::strtol(text, nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

}  // namespace

void Usage() {
  for (const char* line : usage_lines) std::fputs(line, stdout);
  std::exit(1);
}

int argtoint(const char* text) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (end == text || errno == ERANGE || v < INT_MIN || v > INT_MAX) return -1;
  return static_cast<int>(v);
}

int parse_options(Test& test, int argc, char** argv) {
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    const char letter = argv[i][1];
    if (letter == 'v') {
      test.verbose = 1;
      std::printf("zeb_loop: verbose mode\n");
      continue;
    }
    // Every other letter of the list takes the next argument as its value.
    // An argument whose letter is not in the list is passed over.
    if (letter == '\0' || std::strchr("clstdDW", letter) == nullptr) continue;
    if (i + 1 >= argc) Usage();
    const char* value = argv[++i];
    switch (letter) {
      case 'c':
        test.reccount = atoi_value(value);
        break;
      case 'l':
        test.reclen = atoi_value(value);
        if (test.reclen > portaccess::MAX_MTU) {
          std::printf("zeb_loop:Max record length is %d.\n", portaccess::MAX_MTU);
          std::exit(1);
        }
        break;
      case 's':
        test.speed = static_cast<unsigned>(atoi_value(value));
        if (test.speed > static_cast<unsigned>(portaccess::MAX_BAUDRATE)) {
          std::printf("zeb_loop:ZEB Pellix supports %d per port.\n", portaccess::MAX_BAUDRATE);
          std::exit(1);
        }
        break;
      case 't':
        test.looptype = atoi_value(value);
        break;
      case 'd': {
        unsigned byte = 0;
        if (std::sscanf(value, "%x", &byte) != 1) Usage();
        test.data = static_cast<int>(byte);
        break;
      }
      case 'D':
        test.delay = atoi_value(value);
        break;
      case 'W':
        test.window = atoi_value(value);
        break;
    }
  }
  if (argc - i != 1) Usage();
  return i;
}

}  // namespace zeb_loop
