/// zeb_stat: shows or clears the traffic and error counters of the serial
/// card's ports: one port once, one port at an interval with the line
/// utilisation, or a number of ports (or all) one line per port. One record,
/// Run, holds the settings the command line fixes and is passed to every
/// part.
#pragma once

#include <cstdint>
#include <cstdio>

#include "portaccess/dlpi.h"
#include "portaccess/port_stats.h"
#include "portaccess/scc_mode.h"

namespace zeb_stat {

// Limits.
inline constexpr int MAX_PORTS = 64;       ///< -a, and the largest port count
inline constexpr int MAX_SLEEP = 12000;    ///< longest interval, seconds
inline constexpr unsigned MAX_MTU = 1600;  ///< cap of the average sent size
inline constexpr unsigned MAX_MRU = 1600;  ///< cap of the average received size
inline constexpr int NUMPORTSPERCARD = 4;
inline constexpr int LAST_POSSIBLE_PORTNUM = 150;  ///< units probed lie below
/// Size of the statistics record the requests carry.
inline constexpr int STATS_LEN = sizeof(portaccess::port_stats);
/// Size of the mode record.
inline constexpr int MODE_LEN = sizeof(portaccess::scc_mode);

/// How this run shows what it reads: the tables on standard output, or
/// with -j one JSON object per line on report, standard output's own
/// descriptor; standard output itself then goes to standard error, so that
/// every other line (diagnostics, failures, the library's replies) stays out
/// of the objects.
struct Output {
  bool json = false;             ///< -j
  std::FILE* report = stdout;    ///< where the objects go
};

inline constexpr int DEVPREFIX_SIZE = 20;
inline constexpr int ERRSTR_SIZE = 128;

/// Everything one run knows: the settings the command line fixes, where the
/// report goes, the single port's stream and the records last read. main
/// keeps it and hands it to every part.
struct Run {
  // Settings, set by the command line.
  int do_clear = 0;  ///< -c: clear the counters before showing them
  int do_full = 0;   ///< -f: add the seven further error columns
  int do_all = 1;    ///< 1 until a device name is given: the multi-port path
  int numPorts = 0;  ///< ports of the multi-port path (-a: MAX_PORTS)
  int debug = 0;     ///< -d: diagnostic lines on standard output
  Output out;        ///< -j: where the report goes

  // Buffers and the single port.
  /// "/dev/" and the device names given; later cut to the clone path.
  char devprefix[DEVPREFIX_SIZE] = "/dev/";
  /// "zeb_stat: /dev/" and the last device name: the open failure's prefix.
  char errstr[ERRSTR_SIZE] = "zeb_stat: /dev/";
  int fd = -1;                      ///< the single port's attached stream
  portaccess::scc_mode sm{};        ///< mode of the port being handled
  portaccess::port_stats st{};      ///< counters last read
  bool first_line = true;           ///< periodic display: no line printed yet

  /// The last device name given, inside errstr.
  char* ifname() { return errstr + sizeof "zeb_stat: /dev/" - 1; }
  const char* ifname() const { return errstr + sizeof "zeb_stat: /dev/" - 1; }
};

/// The whole run: the command line picks the job and the job runs; main's
/// status.
int tool_main(int argc, char** argv);

/// Sets up the output the command line asks for: -j anywhere on it is
/// taken before any other argument is looked at.
Output take_output(int argc, char** argv);

/// Decimal number at the start of text, as "%d" reads it; -1 when there is
/// none or it does not fit an int.
int argtoint(const char* text);

/// The usage text on standard error, then exit status 1.
[[noreturn]] void usage();

/// Reads the whole command line into run's settings; returns the interval
/// (0: one report). Ends the program on every refused argument.
int parse_args(Run& run, int argc, char** argv);

/// Average frame size: bytes / frames, 0 for no frames, capped at cap.
unsigned avgsize(std::uint32_t bytes, std::uint32_t frames, unsigned cap);
/// Column titles of the one-shot report, the periodic display and the
/// multi-port report.
extern const char ONESHOT_TITLES[];
extern const char SAMPLE_TITLES[];
extern const char ALLPORTS_TITLES[];
/// One header line: titles, then the -f titles or just the newline.
void print_header(const Run& run, const char* titles);
/// The seven -f columns of r and the newline, or just the newline.
void print_full_columns(const Run& run, const portaccess::port_stats& r);

/// The single-port path: open, attach, read mode and counters (clearing
/// them first with -c), then the one-shot report (exit 0) or, for an
/// interval above 0, the periodic display. Never returns.
[[noreturn]] void one_port(Run& run, int interval);

/// The port an object describes: the device name without its unit (kav),
/// the unit, and the speed read from its mode.
struct JsonPort {
  const char* device;
  int unit;
  std::int32_t speed;
};

/// Header and one line per port found, card by card, for ports ports; under
/// -j no header, and one object per port.
void get_all_stats(Run& run, int ports);
/// Clears the counters of the ports found, then get_all_stats(ports).
void clear_all_stats(Run& run, int ports);
/// Prints one port's line (or object); returns port, or -1 when it failed.
int get_one_stat(Run& run, int port);
/// Clears one port's counters; returns port, or -1 when it failed.
int clear_one_stat(Run& run, int port);
/// First unit at or above start (and below LAST_POSSIBLE_PORTNUM) that
/// accepts an attach, probed on one stream; -1 when none or on failure.
int findFirstValidPort(Run& run, int start);

// JSON Lines (-j): one flat object a line, each written whole and flushed.

/// The object of a report (one-shot, cleared or multi-port): the port,
/// whether the counters were cleared first (-c), every counter of r, and
/// the average frame sizes.
void json_report(std::FILE* to, const JsonPort& port, bool cleared,
                 const portaccess::port_stats& r);
/// The object of one sample of the periodic display: the interval in
/// seconds (0 for the first, whose counters are the totals), the change of
/// every counter, the rates and the utilisations.
void json_sample(std::FILE* to, const JsonPort& port, const portaccess::port_stats& change,
                 unsigned interval);
/// Every counter's change from base to now in 32 bits, as the driver's
/// counters wrap: a counter that passed 2^32 gives what it really moved,
/// one that went back (a clear) gives 0.
portaccess::port_stats json_change(const portaccess::port_stats& base,
                                   const portaccess::port_stats& now);

}  // namespace zeb_stat
