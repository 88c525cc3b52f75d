/*
 * Plays the driver's end of each stream over SOCK_SEQPACKET Unix sockets, one listening socket per
 * node name. The constructor sets up the sockets and then starts one thread in serve(), which
 * accepts streams, decodes and logs records and calls the test's handlers. The mutex covers what
 * the test's thread shares with it: both handlers, the log and the accept count. Connections
 * belong to serve() alone. A byte on the wake pipe ends the loop, and the destructor joins the
 * thread before closing what it polls.
 */
#include "tests/support/driver_fixture.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace testsupport {

using namespace streams::wire;

Bytes words(std::initializer_list<std::uint32_t> w) {
  Bytes b(w.size() * 4);
  std::size_t i = 0;
  for (std::uint32_t v : w) {
    std::memcpy(b.data() + i, &v, 4);
    i += 4;
  }
  return b;
}

FixtureConn::~FixtureConn() { close(); }

// Does nothing on a closed stream. MSG_NOSIGNAL keeps a client that has gone from ending the test
// process with SIGPIPE; serve() notices the loss at its next recv.
void FixtureConn::send_raw(const Bytes& pkt) {
  if (fd_ >= 0) (void)::send(fd_, pkt.data(), pkt.size(), MSG_NOSIGNAL);
}

void FixtureConn::send_msg(int priority, std::optional<Bytes> ctl, std::optional<Bytes> data) {
  // An absent part has length -1 and an empty one 0. An 8-byte control part without data gives w2
  // = 8 and w3 = -1.
  Header h{MSG, priority, ctl ? static_cast<std::int32_t>(ctl->size()) : -1,
           data ? static_cast<std::int32_t>(data->size()) : -1, 0};
  send_raw(encode(h, ctl ? std::span<const std::uint8_t>(*ctl) : std::span<const std::uint8_t>{},
                  data ? std::span<const std::uint8_t>(*data) : std::span<const std::uint8_t>{}));
}

void FixtureConn::send_iocack(std::int32_t id, std::int32_t ret, const Bytes& data) {
  send_raw(encode(Header{IOCACK, id, ret, static_cast<std::int32_t>(data.size()), 0}, data));
}

void FixtureConn::send_iocnak(std::int32_t id, std::int32_t error, const Bytes& data) {
  send_raw(encode(Header{IOCNAK, id, error, static_cast<std::int32_t>(data.size()), 0}, data));
}

void FixtureConn::send_hangup() { send_raw(encode(Header{HANGUP, 0, 0, 0, 0})); }

void FixtureConn::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    // The -1 makes a second close, such as the destructor's, a no-op and tells serve() to drop the
    // connection.
    fd_ = -1;
  }
}

DriverFixture::DriverFixture(std::string devdir, const std::vector<std::string>& nodes)
    : devdir_(std::move(devdir)) {
  for (const auto& n : nodes) {
    const std::string path = devdir_ + "/" + n;
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // A length equal to the array's size is refused too, since the terminating zero needs a byte.
    if (path.size() >= sizeof(a.sun_path)) throw std::runtime_error("socket path too long");
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    ::unlink(path.c_str());
    // SEQPACKET keeps record boundaries, so one recv in serve() yields one record.
    const int s = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (s < 0) throw std::runtime_error("fixture cannot make a socket for " + path);
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(s, 64) != 0) {
      ::close(s);
      throw std::runtime_error("fixture cannot listen on " + path);
    }
    ::chmod(path.c_str(), 0660);
    listeners_.emplace_back(n, s);
  }
  if (::pipe(wake_) != 0) throw std::runtime_error("pipe");
  // Started last, because serve() reads listeners_ and wake_ without the mutex.
  thread_ = std::thread([this] { serve(); });
}

DriverFixture::~DriverFixture() {
  (void)!::write(wake_[1], "x", 1);
  thread_.join();
  for (auto& [n, s] : listeners_) {
    ::close(s);
    ::unlink((devdir_ + "/" + n).c_str());
  }
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void DriverFixture::set_handler(Handler h) {
  std::lock_guard<std::mutex> g(mu_);
  handler_ = std::move(h);
}

void DriverFixture::set_accept_handler(std::function<void(FixtureConn&)> h) {
  std::lock_guard<std::mutex> g(mu_);
  accept_handler_ = std::move(h);
}

std::vector<LoggedRecord> DriverFixture::log() const {
  std::lock_guard<std::mutex> g(mu_);
  return log_;
}

int DriverFixture::accepted() const {
  std::lock_guard<std::mutex> g(mu_);
  return accepted_;
}

void DriverFixture::serve() {
  std::vector<std::unique_ptr<FixtureConn>> conns;
  // The spare bytes let a slightly oversized record arrive with its excess instead of being cut to
  // MAX_RECORD.
  std::vector<std::uint8_t> buf(MAX_RECORD + 16);
  int next_id = 1;
  for (;;) {
    // The order is fixed: wake pipe, listeners, connections. With one node and two streams, the
    // streams are at 2 and 3.
    std::vector<pollfd> pfds;
    pfds.push_back({wake_[0], POLLIN, 0});
    for (auto& [n, s] : listeners_) pfds.push_back({s, POLLIN, 0});
    for (auto& c : conns) pfds.push_back({c->fd(), POLLIN, 0});
    if (::poll(pfds.data(), pfds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (pfds[0].revents) return;
    for (std::size_t i = 0; i < listeners_.size(); ++i) {
      if (!(pfds[1 + i].revents & POLLIN)) continue;
      int c = ::accept4(listeners_[i].second, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      conns.push_back(std::make_unique<FixtureConn>(c, next_id++, listeners_[i].first));
      // Copied under the lock but called outside it, so a handler may itself call log() or
      // set_handler() without deadlock.
      std::function<void(FixtureConn&)> on_accept;
      {
        std::lock_guard<std::mutex> g(mu_);
        ++accepted_;
        on_accept = accept_handler_;
      }
      if (on_accept) on_accept(*conns.back());
    }
    const std::size_t base = 1 + listeners_.size();
    // Counted from pfds, not conns: a stream accepted in this pass has no poll result yet and
    // waits for the next one.
    const std::size_t nconn = pfds.size() - base;
    for (std::size_t i = 0; i < nconn; ++i) {
      if (!pfds[base + i].revents) continue;
      FixtureConn& c = *conns[i];
      if (c.closed()) continue;
      const ssize_t n = ::recv(c.fd(), buf.data(), buf.size(), 0);
      if (n <= 0) {
        c.close();
        continue;
      }
      auto rec = decode(std::span<const std::uint8_t>(buf.data(), static_cast<std::size_t>(n)));
      if (!rec) {
        c.close();
        continue;
      }
      Handler h;
      {
        std::lock_guard<std::mutex> g(mu_);
        // Logged before the handler runs, so a request whose answer has reached the client is
        // already in log().
        log_.push_back({c.id(), c.node(), *rec});
        h = handler_;
      }
      if (h) h(c, *rec);
    }
    // Erasing waits until the pass is over, because conns[i] and pfds[base + i] must stay paired.
    std::erase_if(conns, [](const auto& c) { return c->closed(); });
  }
}

ScriptedPort::ScriptedPort() {
  attach = [](FixtureConn& c, const Record& r) {
    std::uint32_t prim = 0x0b;
    if (r.h.w2 >= 4) std::memcpy(&prim, r.payload.data(), 4);
    c.send_msg(1, words({0x06, prim}));
  };
}

DriverFixture::Handler ScriptedPort::handler() {
  return [this](FixtureConn& c, const Record& r) {
    if (r.h.type == MSG) {
      // A control part too short to hold a primitive keeps this value and so goes to `other`, not
      // to `attach`.
      std::uint32_t prim = 0xffffffff;
      if (r.h.w2 >= 4) std::memcpy(&prim, r.payload.data(), 4);
      if (prim == 0x0b) {
        if (attach) attach(c, r);
      } else if (other) {
        other(c, r);
      }
      return;
    }
    if (r.h.type != IOCTL) return;
    // For an IOCTL, w2 is the command and w1 the request id, which the answer must echo.
    auto it = ioctl.find(r.h.w2);
    if (it == ioctl.end()) {
      c.send_iocnak(r.h.w1, EINVAL);
      return;
    }
    const IoctlAnswer& a = it->second;
    if (a.silent) return;
    if (a.ok)
      c.send_iocack(r.h.w1, a.ret, a.data);
    else
      c.send_iocnak(r.h.w1, a.error, a.data);
  };
}

}  // namespace testsupport
