/*
 * Runs the probe tool against a given device directory and picks the logged driver records apart.
 * A test calls run_probe, then wait_log, which polls because the fixture may log a record after
 * the tool has ended. It then uses messages to drop other record types, and control_of and data_of
 * to split a payload at h.w2.
 */
#include "tests/portaccess/probe.h"

#include <cctype>
#include <chrono>
#include <thread>

namespace patest {

using testsupport::Bytes;

testsupport::ToolResult run_probe(const std::string& devdir, const std::vector<std::string>& steps,
                                  int timeout_ms) {
  testsupport::RunOptions o;
  o.devdir = devdir;
  o.timeout_ms = timeout_ms;
  return testsupport::run_tool("dlpi_probe", steps, o);
}

std::vector<testsupport::LoggedRecord> wait_log(const testsupport::DriverFixture& fx,
                                                std::size_t n, int wait_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  auto log = fx.log();
  // Records of every type count towards n, and on a time-out the shorter log is returned without
  // an error, so callers check the size.
  while (log.size() < n && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    log = fx.log();
  }
  return log;
}

std::vector<testsupport::Record> messages(const std::vector<testsupport::LoggedRecord>& log) {
  std::vector<testsupport::Record> out;
  for (const auto& l : log)
    if (l.rec.h.type == streams::wire::MSG) out.push_back(l.rec);
  return out;
}

std::string test_name(const std::string& text) {
  std::string name = text;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

Bytes control_of(const testsupport::Record& r) {
  const auto n = static_cast<std::size_t>(r.h.w2 < 0 ? 0 : r.h.w2);
  return Bytes(r.payload.begin(), r.payload.begin() + static_cast<std::ptrdiff_t>(n));
}

Bytes data_of(const testsupport::Record& r) {
  const auto n = static_cast<std::size_t>(r.h.w2 < 0 ? 0 : r.h.w2);
  return Bytes(r.payload.begin() + static_cast<std::ptrdiff_t>(n), r.payload.end());
}

}  // namespace patest
