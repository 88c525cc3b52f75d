/// Scripted drivers for the zeb_stat tests: a card of ports behind the clone
/// node, each port a ScriptedPort with its own mode and counters, present
/// units answering the attach with DL_OK_ACK and absent ones with
/// DL_ERROR_ACK. They also watch how many streams the tool holds open.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "portaccess/port_stats.h"
#include "portaccess/scc_mode.h"
#include "tests/support/driver_fixture.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_dir.h"

namespace zeb_stat_test {

using portaccess::port_stats;
using portaccess::scc_mode;

/// A mode record with only the speed set.
scc_mode mode_at(int baud);

/// One reading of S_IOCGETSTATS; nullopt is a refused request (EIO).
using Reading = std::optional<port_stats>;

/// A card (or cards) of scripted ports on a private device directory.
class CardDriver {
 public:
  /// Present units; each answers S_IOCGETMODE with 9600 bit/s, S_IOCCLRSTATS
  /// with success and S_IOCGETSTATS with ipack 1000 + unit, all else 0.
  explicit CardDriver(const std::vector<int>& units);
  ~CardDriver();
  CardDriver(const CardDriver&) = delete;
  CardDriver& operator=(const CardDriver&) = delete;

  const std::string& devdir() const { return dir_.path(); }
  /// The scripted port of a present unit, to change its answers before a run.
  testsupport::ScriptedPort& unit(int u) { return ports_.at(u); }
  void set_mode(int u, const scc_mode& m);
  void set_stats(int u, const port_stats& s);
  /// Answers the unit's S_IOCGETSTATS with these readings in turn, the last
  /// one repeated; a clear does not change them.
  void set_readings(int u, std::vector<Reading> readings);
  /// Removes the clone node once the first attach has succeeded, so every
  /// later open fails.
  void vanish_after_first_attach() { vanish_ = true; }

  /// Every record received so far.
  std::vector<testsupport::LoggedRecord> log() const { return fixture_->log(); }
  int accepted() const { return fixture_->accepted(); }
  /// Each stream's attach requests, by stream in the order streams opened.
  std::vector<std::vector<std::uint32_t>> attaches() const;
  /// The control request codes received, in order.
  std::vector<int> ioctls() const;
  /// The unit that each control request went to, with its code, in order.
  std::vector<std::pair<int, int>> unit_ioctls() const;
  /// The most streams the tool held open at once while it talked to us.
  int max_open_streams() const;

 private:
  void handle(testsupport::FixtureConn& c, const testsupport::Record& r);

  testsupport::TempDir dir_;
  std::map<int, testsupport::ScriptedPort> ports_;
  std::map<int, std::vector<Reading>> readings_;
  std::map<int, std::size_t> next_reading_;
  std::map<int, int> conn_unit_;  // stream id to attached unit
  bool vanish_ = false;
  bool vanished_ = false;
  mutable std::mutex mu_;
  std::vector<std::pair<int, int>> unit_ioctls_;
  int max_open_ = 0;
  std::unique_ptr<testsupport::DriverFixture> fixture_;
};

/// Runs the built zeb_stat to its end with the device directory given.
testsupport::ToolResult run_stat(const std::vector<std::string>& args, const std::string& devdir);

/// Waits until a running tool has written at least n whole lines to its
/// standard output (or timeout_ms passed) and returns the first n of them.
std::string wait_for_lines(testsupport::ToolProcess& p, std::size_t n, int timeout_ms);

/// Waits until the driver has received at least n requests of code cmd.
bool wait_for_ioctls(const CardDriver& d, int cmd, std::size_t n, int timeout_ms);

}  // namespace zeb_stat_test
