/*
 * Plays a scripted port to the tool under test. Each record the fixture reads goes through handle:
 * those on the clone node are answered in control, and messages on a port node go to data_frame,
 * which counts them and echoes them as the script's fate says. Both change the script's mode or
 * counters and the recorded history under mu_, and the accessors copy that history out under the
 * same lock, so a test may look while the tool is still running.
 */
#include "tests/zeb_loop/loop_driver.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <type_traits>

#include "portaccess/control.h"
#include "portaccess/dlpi.h"

namespace zeb_loop_test {

using namespace streams::wire;
using portaccess::port_stats;
using portaccess::scc_mode;
using testsupport::Bytes;
using testsupport::bytes_of;
using testsupport::FixtureConn;
using testsupport::Record;

namespace {

std::vector<std::string> with_clone(std::vector<std::string> ports) {
  ports.insert(ports.begin(), "kav");
  return ports;
}

/// Adds e's counters to st, wrapping as the driver's 32-bit counters do.
void add_errors(port_stats& st, const port_stats& e) {
  auto add = [](auto& to, auto by) {
    using U = std::uint32_t;
    // Adding as unsigned makes the wrap well defined, where signed overflow would not be: a
    // counter at -5 plus 6 is 0xfffffffb + 6, which wraps to 1.
    to = static_cast<std::remove_reference_t<decltype(to)>>(static_cast<U>(to) + static_cast<U>(by));
  };
  add(st.ipack, e.ipack);
  add(st.opack, e.opack);
  add(st.abort, e.abort);
  add(st.crc, e.crc);
  add(st.over, e.over);
  add(st.under, e.under);
  add(st.ierror, e.ierror);
  add(st.oerror, e.oerror);
}

}  // namespace

LoopDriver::LoopDriver(const std::string& devdir, Script script, std::vector<std::string> ports)
    : script_(std::move(script)), fixture_(devdir, with_clone(std::move(ports))) {
  fixture_.set_handler([this](FixtureConn& c, const Record& r) { handle(c, r); });
  // The data stream sends nothing before the quiet-line check, so its
  // socket is noted when it is accepted, for the frames sent unasked.
  fixture_.set_accept_handler([this](FixtureConn& c) {
    // Only port nodes enter the map, and a later stream on the same node replaces the earlier
    // descriptor.
    if (c.node() == "kav") return;
    std::lock_guard<std::mutex> g(mu_);
    data_fds_[c.node()] = c.fd();
  });
}

std::vector<scc_mode> LoopDriver::setmodes() const {
  std::lock_guard<std::mutex> g(mu_);
  return setmodes_;
}

std::vector<std::uint32_t> LoopDriver::attaches() const {
  std::lock_guard<std::mutex> g(mu_);
  return attaches_;
}

int LoopDriver::frames() const {
  std::lock_guard<std::mutex> g(mu_);
  return frames_;
}

std::vector<std::string> LoopDriver::data_nodes() const {
  std::lock_guard<std::mutex> g(mu_);
  return data_nodes_;
}

bool LoopDriver::wait_setup_done(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lk(mu_);
  // Refused requests count too, since control raises getmodes_ before it decides. If the second
  // request has already come, this returns at once.
  return cv_.wait_for(lk, timeout, [this] { return getmodes_ >= 2; });
}

Bytes LoopDriver::first_frame() const {
  std::lock_guard<std::mutex> g(mu_);
  return first_frame_;
}

void LoopDriver::send_unprompted(const std::string& port, const Bytes& frame) {
  send_to_data(port, encode(Header{MSG, 0, -1, static_cast<std::int32_t>(frame.size()), 0}, {}, frame));
}

void LoopDriver::hang_up_unprompted(const std::string& port) {
  send_to_data(port, encode(Header{HANGUP, 0, 0, 0, 0}));
}

void LoopDriver::send_to_data(const std::string& port, const Bytes& pkt) {
  // The descriptor is looked up under the lock but used after its release, so a send that blocks
  // does not keep the handlers from mu_.
  int fd = -1;
  {
    std::lock_guard<std::mutex> g(mu_);
    if (const auto it = data_fds_.find(port); it != data_fds_.end()) fd = it->second;
  }
  if (fd < 0) throw std::runtime_error("no data stream on " + port);
  if (::send(fd, pkt.data(), pkt.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(pkt.size()))
    throw std::runtime_error("unprompted send failed");
}

void LoopDriver::handle(FixtureConn& c, const Record& r) {
  if (c.node() == "kav")
    control(c, r);
  else if (r.h.type == MSG)
    data_frame(c, r);
}

void LoopDriver::control(FixtureConn& c, const Record& r) {
  std::unique_lock<std::mutex> lk(mu_);
  if (r.h.type == MSG) {
    std::uint32_t w[2] = {};
    // A payload shorter than two words leaves the rest of w at zero, and a longer one is cut to
    // fit.
    std::memcpy(w, r.payload.data(), std::min<std::size_t>(sizeof w, r.payload.size()));
    if (w[0] == DL_ATTACH_REQ) {
      attaches_.push_back(w[1]);
      c.send_msg(1, testsupport::words({DL_OK_ACK, DL_ATTACH_REQ}));
    }
    return;
  }
  if (r.h.type != IOCTL) return;
  const int id = r.h.w1;
  switch (r.h.w2) {
    case portaccess::S_IOCGETMODE:
      // Counting before comparing numbers the requests from 1, so a script value of 0 refuses
      // none.
      if (++getmodes_ == script_.fail_getmode)
        c.send_iocnak(id, EINVAL);
      else
        c.send_iocack(id, 0, bytes_of(script_.mode));
      cv_.notify_all();
      return;
    case portaccess::S_IOCSETMODE: {
      scc_mode m{};
      std::memcpy(&m, r.payload.data(), std::min(sizeof m, r.payload.size()));
      setmodes_.push_back(m);
      // The mode is recorded before the refusal is decided, so setmodes() includes refused ones. A
      // refusal leaves script_.mode alone, and the next S_IOCGETMODE still reports the old mode.
      if (static_cast<int>(setmodes_.size()) == script_.fail_setmode) {
        m.sm_retval = 0x01;
        c.send_iocnak(id, EINVAL, bytes_of(m));
        return;
      }
      script_.mode = m;
      c.send_iocack(id, 0, bytes_of(m));
      return;
    }
    case portaccess::S_IOCGETSTATS:
      if (++getstats_ == script_.fail_getstats) {
        c.send_iocnak(id, EIO);
        return;
      }
      c.send_iocack(id, 0, bytes_of(script_.stats));
      return;
    default:
      c.send_iocnak(id, EINVAL);
  }
}

void LoopDriver::data_frame(FixtureConn& c, const Record& r) {
  Fate f;
  Bytes frame;
  {
    std::lock_guard<std::mutex> g(mu_);
    // Once a hang-up is scripted, later frames are neither counted nor echoed, which keeps
    // frames() at the hang-up frame.
    if (hung_) return;
    // Only a change of node adds an entry, so repeated frames on one node are listed once.
    if (data_nodes_.empty() || data_nodes_.back() != c.node()) data_nodes_.push_back(c.node());
    const int index = frames_++;
    // The script's function runs with mu_ held, so it must not call this object's accessors, which
    // lock the same mutex.
    if (script_.fate) f = script_.fate(index);
    if (f.transmitted) ++script_.stats.opack;
    if (f.received) ++script_.stats.ipack;
    // The counters change before the echo leaves, so a statistics request made after the tool has
    // read an echo already includes that frame.
    add_errors(script_.stats, f.errors);
    hung_ = f.hangup;
    const auto skip = static_cast<std::size_t>(r.h.w2 < 0 ? 0 : r.h.w2);
    frame.assign(r.payload.begin() + static_cast<std::ptrdiff_t>(skip), r.payload.end());
    if (index == 0) first_frame_ = frame;
  }
  // Holding blocks the whole fixture: nothing is read meanwhile, so the
  // tool's stream fills up and stops offering room to write.
  if (f.hold_ms > 0 && !f.hangup) std::this_thread::sleep_for(std::chrono::milliseconds(f.hold_ms));
  if (f.echo) {
    // Replacement comes first, so flip and cut act on the substituted bytes.
    if (f.replace) frame = *f.replace;
    if (f.flip >= 0 && f.flip < static_cast<int>(frame.size())) frame[static_cast<std::size_t>(f.flip)] ^= 0xff;
    // Bounding the cut by the frame's size keeps the subtraction from wrapping: a cut of 5 on 2
    // bytes gives an empty frame.
    frame.resize(frame.size() - std::min<std::size_t>(frame.size(), static_cast<std::size_t>(f.cut)));
    if (f.control >= 0)
      c.send_msg(f.control, frame);
    else
      c.send_msg(0, std::nullopt, frame);
  }
  if (f.hangup) {
    std::this_thread::sleep_for(std::chrono::milliseconds(f.hold_ms));
    c.send_hangup();
  }
}

}  // namespace zeb_loop_test
