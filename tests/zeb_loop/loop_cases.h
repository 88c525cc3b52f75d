// Shared pieces of the zeb_loop end-to-end tests: expected texts, and the
// splitting of a run's output into its fixed part, its progress counts and
// its measured line speed.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/param_name.h"
#include "tests/support/run_tool.h"

namespace zeb_loop_test {

inline const std::string kUsage =
    "Usage: zeb_loop [ options ] portname\n"
    "Options: -c packet_count\n"
    "         -l packet_length \n"
    "         -s line_speed \n"
    "         -t test_type\n"
    "         -d hex_data_byte\n"
    "         -v (verbose mode)\n";

inline const std::string kPrompt =
    "kav0: Enter test type:\n"
    "1: Internal Test\n"
    "            (internal data loop, internal clocking)\n"
    "2: Test using loopback plugs\n"
    "            (external data loop, internal clocking)\n"
    "3: Test using local or remote modem loopback\n"
    "            (external data loop, external clocking)\n"
    "4: Other, previously set, special mode\n"
    "> ";

/// The configuration line of a test type 1 set-up of the default mode.
inline const std::string kType1Config =
    "kav0: speed=9600, loopback=yes, nrzi=no, txc=baud, rxc=baud\n";

/// What a run prints up to the many-frame phase, for port kav0.
inline std::string head(const std::string& config = kType1Config) {
  return "kav0: [ Using /dev/kav0 ]\n" + config + "kav0: [ checking for quiet line ]\n" +
         "kav0: [ Trying first packet ]\n";
}

/// The report's counter table for kav0.
inline std::string counter_table(int crc = 0, int abort = 0, int over = 0, int under = 0,
                                 int in = 0, int out = 0) {
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "Port\tCRC errors    Aborts   Overruns  Underruns     In <-Drops-> Out\n"
                "kav0:\t%9d  %9d  %9d  %9d  %5d  %12d\n",
                crc, abort, over, under, in, out);
  return buf;
}

/// The last lines of a report with nothing wrong but what precedes them.
inline std::string sent(int asked, int received) {
  return "kav0: " + std::to_string(asked) + " packets sent, " + std::to_string(received) +
         " received\n" + counter_table();
}
/// The report's first line: the count received.
inline std::string count(int received) { return "\r kav0: " + std::to_string(received) + " \n"; }

/// A run's standard output taken apart.
struct Split {
  std::string fixed;             ///< everything but progress counts and the speed line
  std::vector<std::string> progress;  ///< the progress counts, in order
  std::optional<int> speed;      ///< the estimated line speed, when printed
};

/// Length of a progress count at out[at] ("\rkav0: N " while sending,
/// "\r kav0: N " while collecting, never followed by a newline), else 0.
inline std::size_t progress_at(const std::string& out, std::size_t at) {
  std::size_t i = at;
  if (out[i] != '\r') return 0;
  ++i;
  if (i < out.size() && out[i] == ' ') ++i;
  if (out.compare(i, 6, "kav0: ") != 0) return 0;
  i += 6;
  const std::size_t digits = i;
  while (i < out.size() && std::isdigit(static_cast<unsigned char>(out[i]))) ++i;
  if (i == digits || i >= out.size() || out[i] != ' ') return 0;
  ++i;
  if (i < out.size() && out[i] == '\n') return 0;  // the report's count line
  return i - at;
}

/// Takes the progress counts and the closing speed line out of a run's
/// output.
inline Split split_run(const std::string& out) {
  Split s;
  for (std::size_t i = 0; i < out.size();) {
    if (const std::size_t n = progress_at(out, i)) {
      s.progress.push_back(out.substr(i, n));
      i += n;
    } else {
      s.fixed += out[i++];
    }
  }
  static const std::string speed = "kav0: estimated line speed = ";
  const std::size_t at = s.fixed.rfind(speed);
  if (at != std::string::npos && (at == 0 || s.fixed[at - 1] == '\n')) {
    const std::string rest = s.fixed.substr(at + speed.size());
    std::size_t digits = 0;
    while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits]))) ++digits;
    if (digits > 0 && rest.substr(digits) == " bps\n") {
      s.speed = std::stoi(rest.substr(0, digits));
      s.fixed.erase(at);
    }
  }
  return s;
}

/// The counts of the progress lines never fall and the first shows 0.
inline void expect_progress_sane(const Split& s) {
  ASSERT_FALSE(s.progress.empty());
  EXPECT_EQ(s.progress.front(), "\rkav0: 0 ");
  int last = 0;
  for (const std::string& p : s.progress) {
    const int n = std::stoi(p.substr(p.find(':') + 2));
    EXPECT_GE(n, last) << "progress went back";
    last = n;
  }
}

using testsupport::param_name;

}  // namespace zeb_loop_test
