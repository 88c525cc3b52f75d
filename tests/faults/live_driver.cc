/*
 * Runs the simulated driver as a kavd child process or as a simulator in this process, ends it on
 * demand, and watches it from the test's side. The constructor fills exactly one of process_ and
 * sim_, and die() empties both, so the destructor's later call finds nothing left to end. Callers
 * wait on ready() before they use the nodes. wait_for_mode() opens a stream of its own, attaches
 * it to the unit and reads the mode again and again.
 */
#include "tests/faults/live_driver.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdint>
#include <thread>

#include "kavd/ctl_command.h"
#include "portaccess/control.h"
#include "streams/stream.h"

namespace faults {

namespace {

using namespace std::chrono_literals;

std::string card_list(const std::vector<int>& cards) {
  std::string s;
  // The comma goes before each unit but the first: {0, 8} gives "0,8".
  for (int c : cards) s += (s.empty() ? "" : ",") + std::to_string(c);
  return s;
}

/// A stream of this process on the clone node, attached to unit; -1 when
/// the driver does not take it.
int attached_stream(const std::string& devdir, int unit) {
  const int fd = streams::open((devdir + "/kav").c_str(), O_RDWR);
  if (fd < 0) return -1;
  std::uint32_t req[2] = {0x0b, static_cast<std::uint32_t>(unit)};
  streams::strbuf ctl{0, sizeof req, reinterpret_cast<char*>(req)};
  std::uint32_t ack[64] = {};
  streams::strbuf in{sizeof ack, 0, reinterpret_cast<char*>(ack)};
  int flags = 0;
  // The acknowledgement comes as a high-priority message, which poll reports as POLLPRI. Polling
  // first keeps getmsg from blocking for good when no answer comes.
  pollfd p{fd, POLLPRI, 0};
  if (streams::putmsg(fd, &ctl, nullptr, 0) < 0 || streams::poll(&p, 1, 5000) != 1 ||
      streams::getmsg(fd, &in, nullptr, &flags) < 0 || ack[0] != 0x06) {
    streams::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

const char* death_name(Death how) { return how == Death::killed ? "Killed" : "Stopped"; }

LiveDriver::LiveDriver(Death how, const std::string& devdir, const std::vector<int>& cards)
    : devdir_(devdir) {
  if (how == Death::killed) {
    process_ = std::make_unique<testsupport::ToolProcess>(
        testsupport::tool_path("kavd"),
        std::vector<std::string>{"--devdir", devdir, "--cards", card_list(cards)},
        testsupport::RunOptions{});
  } else {
    sim_.emplace(kavd::Options{.devdir = devdir, .cards = cards});
  }
}

LiveDriver::~LiveDriver() { die(); }

bool LiveDriver::ready() const {
  // The clone node is made first and the control node last: a driver whose
  // clone node answers may still be making the port nodes.
  const std::string ctl_node = devdir_ + "/" + kavd::CTL_NODE;
  for (int i = 0; i < 2000; ++i) {
    struct stat st{};
    const bool made = ::stat(ctl_node.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
    // A killed kavd leaves its nodes behind, so the control node's presence is not enough: the
    // clone node must also take a stream.
    const int fd = made ? streams::open((devdir_ + "/kav").c_str(), O_RDWR) : -1;
    if (fd >= 0) {
      streams::close(fd);
      return true;
    }
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

void LiveDriver::die() {
  if (process_) {
    // SIGKILL cannot be caught, so kavd gets no chance to remove its nodes.
    process_->kill(SIGKILL);
    (void)process_->wait(10000);
    process_.reset();
  }
  sim_.reset();
}

bool wait_for_mode(const std::string& devdir, int unit,
                   const std::function<bool(const portaccess::scc_mode&)>& pred,
                   std::chrono::milliseconds timeout) {
  const int fd = attached_stream(devdir, unit);
  if (fd < 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool held = false;
  while (!held && std::chrono::steady_clock::now() < deadline) {
    portaccess::scc_mode sm{};
    streams::strioctl io{portaccess::S_IOCGETMODE, 5, sizeof sm, reinterpret_cast<char*>(&sm)};
    // A failed request, as when the driver dies during the wait, ends it at once with false
    // instead of using up the timeout.
    if (streams::ioctl(fd, I_STR, &io) < 0) break;
    held = pred(sm);
    if (!held) std::this_thread::sleep_for(5ms);
  }
  streams::close(fd);
  return held;
}

}  // namespace faults
