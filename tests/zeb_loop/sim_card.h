/// The simulated card for the zeb_loop end-to-end tests: a simulator in a
/// private device directory with the line attachments a test asks for, the
/// tools run against it as processes, and what the model says the loop test
/// must see (the test frame's bytes, the speed its line can carry).
#pragma once

#include <string>
#include <vector>

#include "kavd/simulator.h"
#include "tests/support/driver_fixture.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_dir.h"

namespace zeb_loop_test {

/// One simulated card (units 0 to 3) serving for the object's lifetime.
class SimCard {
 public:
  /// lines: "kavN=ATTACHMENT" as kavd's --line takes them.
  explicit SimCard(const std::vector<std::string>& lines = {});
  const std::string& dir() const { return dir_.path(); }

  /// Runs a project program against the card to its end.
  testsupport::ToolResult run(const std::string& program, const std::vector<std::string>& args,
                              int timeout_ms = 60000) const;
  /// "kavd ctl" with the words given; fails the test when refused.
  void ctl(const std::vector<std::string>& words) const;
  /// What "zeb_init PORT" shows of the port now (standard output).
  std::string settings(const std::string& port = "kav0") const;

 private:
  testsupport::TempDir dir_;
  kavd::BackgroundSimulator sim_;
};

/// The test frame of the given length: rand() bytes as an unseeded rand()
/// gives them, which is what zeb_loop sends without -d.
testsupport::Bytes test_frame(int length);

/// The speed zeb_loop must estimate for frames of these bytes on a line
/// clocked at rate, when they leave back to back: it counts length + 4
/// bytes a frame, while the line also spends the stuffed bits.
double expected_speed(const testsupport::Bytes& frame, double rate);

/// Waits until the process's standard output holds text; false after
/// timeout_ms.
bool wait_for_output(const testsupport::ToolProcess& p, const std::string& text, int timeout_ms);

}  // namespace zeb_loop_test
