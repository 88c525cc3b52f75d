/*
 * Computes the report text and figures expected for known traffic, and reads a real report back
 * into the same Traffic form. Tests take the counts the card happened to reach with rows, rebuild
 * the lines from them with the line builders and compare the whole text, so layout is checked
 * exactly though counts vary with timing.
 */
#include "tests/zeb_stat/traffic.h"

#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

namespace zeb_stat_traffic {

namespace {

constexpr char TALKER_TEXT[] = "kavd talker ";

// The four zeros are undrun, ovrrun, abort and crc. No newline is added, so callers can append
// columns.
std::string columns(unsigned speed, const Traffic& t, const char* size_suffix) {
  char line[160];
  std::snprintf(line, sizeof line, " %7u %7u %7u %7u %7u %7u %7u %7u%s %7u%s", speed, t.ipkts,
                t.opkts, 0u, 0u, 0u, 0u, t.isize, size_suffix, t.osize, size_suffix);
  return line;
}

}  // namespace

unsigned talker_len(std::uint64_t n) {
  // The 12 characters of the text, without its terminating zero, plus the digits: frame 7 has 13
  // bytes, frame 10 has 14.
  return static_cast<unsigned>(sizeof TALKER_TEXT - 1 + std::to_string(n).size());
}

// Frames 9 and 10, first 9 and count 2, make 13 + 14 = 27 bytes.
std::uint64_t talker_bytes(std::uint64_t first, std::uint64_t count) {
  std::uint64_t bytes = 0;
  for (std::uint64_t n = first; n < first + count; ++n) bytes += talker_len(n);
  return bytes;
}

std::string oneshot_line(unsigned speed, const Traffic& t, bool full) {
  std::string line = columns(speed, t, "");
  if (!full) return line + "\n";
  char rest[96];
  std::snprintf(rest, sizeof rest, " %7u %7u %7u %7u %7u %7u %7u\n", t.ierror, 0u, 0u, 0u, 0u, 0u,
                0u);
  return line + rest;
}

std::string display_line(unsigned speed, const Traffic& t) {
  // The utilisations are one place narrower to leave room for the sign.
  char line[160];
  std::snprintf(line, sizeof line, " %7u %7u %7u %7u %7u %7u %7u %6u%% %6u%%\n", speed, t.ipkts,
                t.opkts, 0u, 0u, 0u, 0u, t.isize, t.osize);
  return line;
}

std::string all_line(int unit, unsigned speed, const Traffic& t) {
  // The tab takes the place of the leading space that columns writes, so that one character is
  // cut.
  return " kav" + std::to_string(unit) + "\t" + columns(speed, t, "").substr(1) + "\n";
}

unsigned utilisation(std::uint64_t bytes, unsigned seconds, unsigned speed) {
  // Both divisions drop the remainder, in this order: 25 bytes in 3 s make 66 bit/s, 5% of 1200.
  // Neither seconds nor speed may be 0.
  const std::uint64_t bits = bytes * 8 / seconds;
  return static_cast<unsigned>(bits * 100 / speed);
}

std::vector<Traffic> rows(const std::string& out) {
  std::vector<Traffic> found;
  std::istringstream in(out);
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    // Without a tab, find gives npos and npos + 1 is 0, so nothing is erased and the line ends the
    // reading below.
    if (line.starts_with(" kav")) line.erase(0, line.find('\t') + 1);
    for (char& c : line)
      if (c == '%') c = ' ';
    std::istringstream cols(line);
    std::vector<unsigned> v;
    for (unsigned n = 0; cols >> n;) v.push_back(n);
    // Nine columns are a plain line, sixteen one with -f. Columns 3 to 6 are not kept, so a
    // nonzero error count shows up as a difference once the line is rebuilt with zeros.
    if (v.size() != 9 && v.size() != 16) break;
    found.push_back(Traffic{.ipkts = v[1], .opkts = v[2], .isize = v[7], .osize = v[8],
                            .ierror = v.size() == 16 ? v[9] : 0});
  }
  return found;
}

int line_count(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

bool wait_until(const std::function<bool()>& done, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // The condition is tested before the clock, so one that already holds succeeds even with a
  // timeout of 0.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace zeb_stat_traffic
