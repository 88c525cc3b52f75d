/// The texts the tools print when their driver dies, shared by the fault
/// tests: the system error lines, zeb_stat's headers and lines, zeb_loop's
/// set-up lines.
#pragma once

#include <string>

#include "tests/support/run_tool.h"

namespace faults {

/// The error text of a request or write on a stream that was hung up.
inline constexpr char NXIO[] = "No such device or address";
/// The error text of an open of a node that was removed.
inline constexpr char NOENT[] = "No such file or directory";

/// What the attach wait makes of a hang-up: getmsg gives an empty message.
inline constexpr char EMPTY_ACK[] = "getmsg:  control portion length < sizeof (long):  0\n";

/// perror's line: "what: text\n".
inline std::string syserr(const std::string& what, const std::string& text) {
  return what + ": " + text + "\n";
}

inline constexpr char STAT_ALL_HEADER[] =
    " port      speed   ipkts   opkts  undrun  ovrrun   abort     crc   isize   osize\n";
inline constexpr char STAT_SAMPLE_HEADER[] =
    "    speed   ipkts   opkts  undrun  ovrrun   abort     crc   iutil   outil\n";

/// zeb_loop's lines up to the quiet-line check, for kav0 in test type 1 on
/// a port at 9600 bit/s.
inline constexpr char LOOP_SETUP[] =
    "kav0: [ Using /dev/kav0 ]\n"
    "kav0: speed=9600, loopback=yes, nrzi=no, txc=baud, rxc=baud\n"
    "kav0: [ checking for quiet line ]\n";
inline constexpr char LOOP_OPENED[] = "open(/dev/kav0)\n";

/// Where a run that must end by itself is cut off: far beyond every wait
/// of the tools (8 seconds at most), short of a hang going unnoticed.
inline constexpr int BOUND_MS = 30000;

/// Run options for a tool on devdir.
inline testsupport::RunOptions on(const std::string& devdir) {
  testsupport::RunOptions o;
  o.devdir = devdir;
  o.timeout_ms = BOUND_MS;
  return o;
}

}  // namespace faults
