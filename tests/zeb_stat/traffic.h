/// What zeb_stat should show for traffic on the simulated card: the sizes of
/// the frames a talker sends, the expected report lines built from the
/// counts the card reached, and a bounded wait for a running tool.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zeb_stat_traffic {

inline constexpr char ONESHOT_HEADER[] =
    "    speed   ipkts   opkts  undrun  ovrrun   abort     crc   isize   osize\n";
inline constexpr char ONESHOT_FULL_HEADER[] =
    "    speed   ipkts   opkts  undrun  ovrrun   abort     crc   isize   osize"
    "   ierror  inactiv ishort  ilong   oerror  olong   ohung\n";
inline constexpr char DISPLAY_HEADER[] =
    "    speed   ipkts   opkts  undrun  ovrrun   abort     crc   iutil   outil\n";
inline constexpr char ALL_HEADER[] =
    " port      speed   ipkts   opkts  undrun  ovrrun   abort     crc   isize   osize\n";

/// Length of the talker's frame number n ("kavd talker N").
unsigned talker_len(std::uint64_t n);
/// Bytes of the talker's frames first .. first + count - 1.
std::uint64_t talker_bytes(std::uint64_t first, std::uint64_t count);

/// The traffic of one line of a report; the error counters are 0 on a
/// clean simulated line.
struct Traffic {
  unsigned ipkts = 0, opkts = 0;
  unsigned isize = 0, osize = 0;  ///< or iutil, outil in the display
  unsigned ierror = 0;            ///< shown with -f only
};

/// One line of the one-shot report at speed, with or without the -f columns.
std::string oneshot_line(unsigned speed, const Traffic& t, bool full = false);
/// One line of the periodic display (the sizes are the utilisations).
std::string display_line(unsigned speed, const Traffic& t);
/// One line of the multi-port report.
std::string all_line(int unit, unsigned speed, const Traffic& t);

/// Percent of speed that bytes in seconds make, as the display reckons it.
unsigned utilisation(std::uint64_t bytes, unsigned seconds, unsigned speed);

/// The traffic columns of every line after the header (a multi-port line's
/// port name and the utilisations' '%' passed over), read back so that the
/// expected lines can be built from what the card reached; stops at the
/// first line that does not read as a report line.
std::vector<Traffic> rows(const std::string& out);

/// Lines in text (newline-terminated ones).
int line_count(const std::string& text);

/// Polls done every 20 ms for at most timeout_ms; true once it held.
bool wait_until(const std::function<bool()>& done, int timeout_ms);

}  // namespace zeb_stat_traffic
