/// Running dlpi_probe against a scripted driver, and the helpers the end to
/// end tests share.
#pragma once

#include <string>
#include <vector>

#include "tests/support/driver_fixture.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_dir.h"

namespace patest {

/// Runs dlpi_probe with the steps, KAV_DEVDIR set to devdir.
testsupport::ToolResult run_probe(const std::string& devdir, const std::vector<std::string>& steps,
                                  int timeout_ms = 60000);

/// Waits (at most wait_ms) until the fixture has logged n records and
/// returns the log as it then is.
std::vector<testsupport::LoggedRecord> wait_log(const testsupport::DriverFixture& fx,
                                                std::size_t n, int wait_ms = 5000);

/// The MSG records of a log, in order.
std::vector<testsupport::Record> messages(const std::vector<testsupport::LoggedRecord>& log);

/// A test name made of text such as a probe step: every character that is
/// not a letter or digit becomes '_'.
std::string test_name(const std::string& text);

/// The control part of a MSG record.
testsupport::Bytes control_of(const testsupport::Record& r);
/// The data part of a MSG record.
testsupport::Bytes data_of(const testsupport::Record& r);

}  // namespace patest
