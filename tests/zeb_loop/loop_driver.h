// A scripted port for the zeb_loop tests: the clone stream answers the
// attach and the mode and statistics requests from a mode and counters of
// its own; the port's data node loops each frame back, or does to it what
// the test's script says.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "portaccess/port_stats.h"
#include "portaccess/scc_mode.h"
#include "tests/support/driver_fixture.h"

namespace zeb_loop_test {

/// What the port does with one frame the tool writes.
struct Fate {
  bool echo = true;         ///< loop it back
  bool transmitted = true;  ///< counts in opack
  bool received = true;     ///< counts in ipack (a frame dropped on the way in)
  int flip = -1;            ///< byte to invert in the echo, -1 none
  int cut = 0;              ///< bytes to leave off the end of the echo
  std::optional<testsupport::Bytes> replace;  ///< echo these bytes instead
  /// Echo the frame as the control part of a message of this priority (0
  /// M_PROTO, 1 M_PCPROTO), which read refuses; -1 as a plain frame.
  int control = -1;
  int hold_ms = 0;          ///< stop serving this long before the echo
  bool hangup = false;      ///< after the echo: stop serving for hold_ms, then hang up
  /// Added to the counters for this frame (ipack and opack on top of the
  /// counts above).
  portaccess::port_stats errors{};
};

/// The port's behaviour; index counts the frames written on the data
/// stream from 0 (frame 0 is the first-packet frame).
struct Script {
  portaccess::scc_mode mode{2, 0, 0, 0, 9600, 0};  ///< the port's mode at the start
  portaccess::port_stats stats{};                  ///< its counters at the start
  std::function<Fate(int index)> fate;             ///< default: every frame echoed
  int fail_getmode = 0;   ///< the n-th S_IOCGETMODE (from 1) is refused; 0 none
  int fail_getstats = 0;  ///< the n-th S_IOCGETSTATS (from 1) is refused; 0 none
  int fail_setmode = 0;   ///< the n-th S_IOCSETMODE (from 1) is refused; 0 none
};

/// A DriverFixture on devdir with the clone node "kav" and the port nodes
/// given, served by the script.
class LoopDriver {
 public:
  LoopDriver(const std::string& devdir, Script script, std::vector<std::string> ports = {"kav0"});

  /// Every mode the tool wrote with S_IOCSETMODE, in order.
  std::vector<portaccess::scc_mode> setmodes() const;
  /// The unit number of every attach request.
  std::vector<std::uint32_t> attaches() const;
  /// Frames written on the data stream so far.
  int frames() const;
  /// The port node each data stream was opened on.
  std::vector<std::string> data_nodes() const;
  /// Waits until the tool has read its mode back after the test set-up
  /// (the quiet-line check starts right after); false past the time-out.
  bool wait_setup_done(std::chrono::milliseconds timeout);
  /// The bytes of the first frame written on the data stream.
  testsupport::Bytes first_frame() const;
  /// Sends a frame on the port's data stream that the tool never wrote.
  void send_unprompted(const std::string& port, const testsupport::Bytes& frame);
  /// Hangs the port's data stream up before the tool has written on it.
  void hang_up_unprompted(const std::string& port);

 private:
  void handle(testsupport::FixtureConn& c, const testsupport::Record& r);
  void data_frame(testsupport::FixtureConn& c, const testsupport::Record& r);
  void control(testsupport::FixtureConn& c, const testsupport::Record& r);
  void send_to_data(const std::string& port, const testsupport::Bytes& pkt);

  Script script_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<portaccess::scc_mode> setmodes_;
  std::vector<std::uint32_t> attaches_;
  std::vector<std::string> data_nodes_;
  std::map<std::string, int> data_fds_;  // node -> the data stream accepted on it
  int frames_ = 0;
  testsupport::Bytes first_frame_;
  int getmodes_ = 0;
  int getstats_ = 0;
  bool hung_ = false;
  testsupport::DriverFixture fixture_;  // last: it stops before the state goes
};

}  // namespace zeb_loop_test
