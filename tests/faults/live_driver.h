/// The simulated card as a driver that can die under a running tool: the
/// kavd program as a child process, killed with SIGKILL (its nodes stay
/// behind with nobody listening), or the simulator in this process, stopped
/// (its nodes go with it). Also a look at a port's mode from the test's own
/// stream, to know how far a tool has gone.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kavd/simulator.h"
#include "portaccess/scc_mode.h"
#include "tests/support/run_tool.h"

namespace faults {

/// How the driver goes away.
enum class Death {
  killed,   ///< kavd gets SIGKILL
  stopped,  ///< the in-process simulator is destroyed
};

/// One card, units 0 to 3 unless told otherwise, serving devdir until die().
class LiveDriver {
 public:
  LiveDriver(Death how, const std::string& devdir, const std::vector<int>& cards = {0});
  ~LiveDriver();
  LiveDriver(const LiveDriver&) = delete;
  LiveDriver& operator=(const LiveDriver&) = delete;

  /// True once the driver has made every node and its clone node accepts
  /// a stream (false past 20 s).
  bool ready() const;
  /// Ends the driver at once; every stream it served is hung up.
  void die();

 private:
  std::string devdir_;
  std::unique_ptr<testsupport::ToolProcess> process_;
  std::optional<kavd::BackgroundSimulator> sim_;
};

/// Reads the mode of unit over a stream of this process until pred holds;
/// false when it does not within timeout.
bool wait_for_mode(const std::string& devdir, int unit,
                   const std::function<bool(const portaccess::scc_mode&)>& pred,
                   std::chrono::milliseconds timeout);

/// "Killed" or "Stopped", for test names.
const char* death_name(Death how);

}  // namespace faults
