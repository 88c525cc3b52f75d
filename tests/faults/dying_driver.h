/// A scripted card whose driver dies at a chosen moment: it answers the
/// attach, the control requests and the data frames as a healthy driver
/// would, until the record named by its trigger arrives. Then it closes that
/// stream without an answer, closes every other stream as soon as it next
/// sends anything, and leaves its device nodes as a killed driver does
/// (sockets nobody listens on) or removes them as a stopped one does.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "portaccess/port_stats.h"
#include "portaccess/scc_mode.h"
#include "portaccess/trace_rec.h"
#include "tests/support/driver_fixture.h"

namespace faults {

/// The record on which the driver dies.
struct Trigger {
  enum class Kind {
    none,     ///< never dies
    request,  ///< the nth I_STR request with command `code`
    attach,   ///< the nth attach request for PPA `code`
    frame,    ///< frame number `code` (from 0) written on a data stream
  };
  Kind kind = Kind::none;
  int code = 0;
  int nth = 1;    ///< request and attach: which occurrence, from 1
  int unit = -1;  ///< request: only on a stream of this unit; -1 any stream
  /// The triggering record is still served; the driver dies right after,
  /// before the tool sends anything more.
  bool served = false;
};

/// How the driver's end of the stream goes when it dies.
enum class Ending {
  close,   ///< the driver's end is closed
  hangup,  ///< a HANGUP record, then the end is closed
};

/// Names a case of a (case, Ending) combination: the case's name, then how
/// the stream ended.
struct EndingCaseName {
  template <typename Info>
  std::string operator()(const Info& info) const {
    return std::string(std::get<0>(info.param).name) +
           (std::get<1>(info.param) == Ending::close ? "Closed" : "HungUp");
  }
};

/// What is left of the device nodes after the death.
enum class Nodes {
  left_over,  ///< socket files with nobody listening (open: ENXIO)
  removed,    ///< no files (open: ENOENT)
};

struct CardScript {
  std::vector<int> units = {0, 1, 2, 3};  ///< present ports
  portaccess::scc_mode mode{2, 0, 0, 0, 9600, 0};
  portaccess::port_stats stats{};
  std::int32_t mtu = 1600;
  std::int32_t mru = 1600;
  /// Handed out one per S_IOCGETTRACE; when none is left the answer is
  /// ENODATA.
  std::vector<portaccess::trace_rec> trace;
  /// Frames of a data stream numbered below this are looped back.
  int echo_frames = 1 << 30;
  Trigger trigger;
  Ending ending = Ending::close;
  Nodes nodes = Nodes::left_over;
};

/// Node names a card of these units serves: the clone node and one per port.
std::vector<std::string> card_nodes(const std::vector<int>& units);

class DyingDriver {
 public:
  DyingDriver(const std::string& devdir, CardScript script);
  DyingDriver(const DyingDriver&) = delete;
  DyingDriver& operator=(const DyingDriver&) = delete;

  /// True once the trigger has fired.
  bool dead() const;
  /// Every I_STR command received while alive, in order.
  std::vector<int> requests() const;

 private:
  void handle(testsupport::FixtureConn& c, const testsupport::Record& r);
  bool fires(const testsupport::FixtureConn& c, const testsupport::Record& r);
  void serve(testsupport::FixtureConn& c, const testsupport::Record& r);
  void die(testsupport::FixtureConn& c, const testsupport::Record& r);
  void attach(testsupport::FixtureConn& c, const testsupport::Record& r);
  void request(testsupport::FixtureConn& c, const testsupport::Record& r);
  void frame(testsupport::FixtureConn& c, const testsupport::Record& r);

  std::string devdir_;
  CardScript script_;
  mutable std::mutex mu_;
  bool dead_ = false;
  std::vector<int> requests_;
  std::map<int, std::int64_t> unit_of_;   // stream id -> attached unit (-2 trace)
  std::map<std::int64_t, int> attaches_;  // PPA -> attach requests seen
  std::map<std::pair<int, int>, int> seen_;  // (command, unit) -> requests seen
  std::map<int, int> frames_;             // stream id -> frames written
  std::size_t trace_next_ = 0;
  testsupport::DriverFixture fixture_;    // last: it stops before the state goes
};

}  // namespace faults
