/// Test support for the ports' lines: data streams that send and receive
/// frames as raw transport records, setting a port's mode and reading its
/// counters, and commands on the simulator's control socket.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "portaccess/port_stats.h"
#include "tests/kavd/raw_stream.h"

namespace kavdtest {

namespace pa = portaccess;

/// A mode with the given clocks, configuration bits and speed.
pa::scc_mode line_mode(int txc, int rxc, int config, std::int32_t baud);

/// Sets the mode on a port stream, failing the test when it is refused.
void set_mode(RawStream& s, const pa::scc_mode& m);
/// The port's counters.
pa::port_stats stats(RawStream& s);

/// The port's counters once done holds for them, read again every 50 ms for
/// at most timeout_ms: the last ones read.
pa::port_stats stats_when(RawStream& s, const std::function<bool(const pa::port_stats&)>& done,
                          int timeout_ms = 20000);

/// Sends one frame (a MSG with only a data part); false when the socket
/// would block (non-blocking send).
bool send_frame(RawStream& s, const Bytes& frame, bool wait = true);
/// Sends frame_of(0), frame_of(1), ... without waiting until the driver
/// stops taking them (no room within 300 ms) or limit have gone; returns
/// how many went.
std::uint32_t send_until_held(RawStream& s, const std::function<Bytes(std::uint32_t)>& frame_of,
                              std::uint32_t limit = 5000);
/// The next frame on a data stream, nullopt when none comes in time.
/// Fails the test on a record that is not a frame.
std::optional<Bytes> recv_frame(RawStream& s, int timeout_ms = 5000);

/// Answer of the control socket: ok, and the text after the status.
struct CtlAnswer {
  bool ok = false;
  std::string text;
};
/// Sends one command to dir's control socket and returns its answer.
CtlAnswer ctl(const std::string& dir, const std::string& command);

/// The frames port kavN's transmit queue holds (the one on the line
/// included), as dir's control socket shows them; -1 when the answer shows
/// none.
long shown_txq(const std::string& dir, int unit);
/// The same, read again every 50 ms until it is at least frames (for at
/// most 10 s): the last figure read.
long shown_txq_once(const std::string& dir, int unit, long frames);

/// Bytes of n copies of b.
inline Bytes filled(std::size_t n, std::uint8_t b) { return Bytes(n, b); }

/// Seconds between two steady-clock moments.
inline double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

}  // namespace kavdtest
