/// zeb_loop: the loopback test of one port. One record, Test, holds the
/// run's settings and buffers and is passed to the phases, which run in the
/// order the manual tells: the command line and port set-up (zeb_loop,
/// options, test_mode), the quiet line and the first frame (quiet_period,
/// first_packet), the many-frame run and its report (many_packets), and the
/// restore of the port's mode (zeb_loop).
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>

#include "portaccess/port_stats.h"
#include "portaccess/scc_mode.h"

namespace zeb_loop {

inline constexpr int FRAME_BUF = 4096;   ///< size of packet and bigbuf
inline constexpr int LOOPSTR_LEN = 512;  ///< one answer line at the prompt
inline constexpr int NAME_BUF = 20;      ///< namebuf and clonenamebuf

/// Everything one run knows: its settings, the port and its two streams,
/// and the buffers every phase shares. main keeps it and hands it on.
struct Test {
  // Settings, filled by the command line (options.cc); defaults compiled in.
  int reccount = 100;    ///< -c: frames of the many-frame run; <= 0 endless
  int reclen = 100;      ///< -l: bytes in every test frame
  unsigned speed = 9600; ///< -s: line speed written into the port's mode
  int looptype = 0;      ///< -t: test type 1 to 4; any other value asks
  int data = -1;         ///< -d: fill byte; -1 pseudo-random bytes
  int verbose = 0;       ///< -v: dump damaged frames in hexadecimal
  int delay = 0;         ///< -D: pause length between bursts; 0 none
  int window = 7;        ///< -W: frames in one burst between pauses
  int short_time = 1000; ///< ms: poll time-out of the quiet-line check
  int long_time = 8000;  ///< ms: poll time-out while waiting for a frame
  int zero_time = 0;     ///< ms: poll time-out of a look without waiting

  // The port and its two streams, set up by main.
  const char* portname = nullptr;        ///< the port name as typed
  char namebuf[NAME_BUF] = {};           ///< "/dev/" + port name: the data path
  char clonedevname[NAME_BUF] = {};      ///< the port name cut to its prefix
  char clonenamebuf[NAME_BUF] = {};      ///< "/dev/" + prefix: the clone device
  int fd = -1;                           ///< control stream, attached to the port
  int fd_data = -1;                      ///< data stream: frames out and back
  pollfd pfd{};                          ///< the one poll descriptor, on fd_data

  unsigned char packet[FRAME_BUF] = {};  ///< the test frame (first reclen bytes)
  unsigned char bigbuf[FRAME_BUF] = {};  ///< receive buffer
  char loopstr[LOOPSTR_LEN] = {};        ///< the answer typed at the prompt
};

/// The whole test, phase by phase as the manual tells; main's status.
int tool_main(int argc, char** argv);

/// Prints the usage text on standard output; exit status 1.
[[noreturn]] void Usage();

/// Applies the options in argument order and returns the index of the one
/// argument left, the port name; a bad option or argument count ends the
/// program with its message.
int parse_options(Test& test, int argc, char** argv);

/// The decimal integer at the start of text as "%d" reads it (blanks
/// skipped, optional sign); -1 when there is none or it does not fit an int.
int argtoint(const char* text);

/// Asks on standard output for the test type until looptype is 1 to 4. End
/// of input ends the program with status 1; a line longer than loopstr is
/// consumed whole and counts as one answer.
void ask_test_type(Test& test);

/// Changes sm's clock sources and loopback bit for looptype (4 leaves them)
/// and sets sm_baud to speed.
void set_test_mode(const Test& test, portaccess::scc_mode& sm);

/// Prints the configuration line for the mode as read back.
void print_config(const Test& test, const portaccess::scc_mode& sm);

/// Reads (S_IOCGETMODE) or writes (S_IOCSETMODE) the port's mode on fd;
/// a failure ends the program with the request's two lines.
void get_mode(const Test& test, portaccess::scc_mode& sm);
void set_mode(const Test& test, portaccess::scc_mode& sm);

/// Reads the port's counters on fd; a failure ends with perror's line only.
void get_stats(const Test& test, portaccess::port_stats& st);

/// Returns when nothing arrives on the data stream for short_time after
/// everything waiting is thrown away; a frame after that ends with status 1.
void quiet_period(Test& test);

/// Fills packet and returns when one frame has come back intact within five
/// attempts; otherwise ends with status 1 after the diagnosis.
void first_packet(Test& test);

/// Sends reccount frames (endless when <= 0), checks what comes back and
/// prints the report. Ends the program only on a failed request or write.
void many_packets(Test& test);

/// The pause before a frame: a busy loop of delay * 10000 iterations when
/// count is a multiple of window; none when window is 0 or delay <= 0.
void zeb_delay(const Test& test, long count);

/// Writes length bytes of buffer on standard output as upper-case hex
/// digit pairs; nothing for a length of 0 or less.
void printhex(const unsigned char* buffer, int length);

/// The dump of a damaged frame: 11 blanks, the n bytes read, "\nshould be ",
/// the reclen bytes of packet, "\n".
void dump_frame(const Test& test, int n);

/// Writes the test frame on fd_data in one write; a result other than
/// reclen ends with "packet write failed, errno %d\n" on standard error.
void write_packet(const Test& test);

/// Reads one frame of at most n bytes from fd_data into bigbuf, as
/// read does. A message read refuses (EBADMSG: a control part, or
/// high priority) is taken off the stream, so that the next read goes on
/// past it, and gives -1 with errno EBADMSG.
ssize_t read_frame(Test& test, std::size_t n);

}  // namespace zeb_loop
