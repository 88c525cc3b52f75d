#include "kavd/driver.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "kavd/card_list.h"
#include "kavd/control.h"
#include "kavd/dlpi_provider.h"

namespace kavd {

namespace {

namespace wire = streams::wire;

// Replies queued on one stream before the driver stops reading its requests.
constexpr std::size_t MAX_QUEUED = 64;
// Records taken from one stream per wake-up, so that one busy stream cannot
// starve the others.
constexpr int READS_PER_WAKEUP = 32;

std::runtime_error sys_error(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

Driver::Driver(const Options& opts) : rxbuf_(wire::MAX_RECORD + 1) {
  check_cards(opts.cards);
  check_devdir(opts.devdir);
  hw_ = make_hardware(units_of(opts.cards));

  epoll_ = UniqueFd(::epoll_create1(EPOLL_CLOEXEC));
  if (!epoll_) throw sys_error("epoll_create1");
  int p[2];
  if (::pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) throw sys_error("pipe");
  wake_rd_ = UniqueFd(p[0]);
  wake_wr_ = UniqueFd(p[1]);

  // The clone node first: a running simulator is recognised by it before
  // any file is touched.
  listeners_.push_back({DeviceNode(opts.devdir, "kav"), nullptr});
  for (auto& [unit, port] : hw_.ports)
    listeners_.push_back({DeviceNode(opts.devdir, "kav" + std::to_string(unit)), &port});

  auto watch = [this](int fd) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &ev) != 0) throw sys_error("epoll_ctl");
  };
  watch(wake_rd_.get());
  for (const Listener& l : listeners_) watch(l.node.fd());
}

Driver::~Driver() {
  while (!conns_.empty()) drop(conns_.begin()->first);
}

void Driver::stop() {
  const char b = 1;
  // A full pipe already holds a wake-up; nothing else can go wrong here.
  [[maybe_unused]] ssize_t n = ::write(wake_wr_.get(), &b, 1);
}

void Driver::run() {
  epoll_event evs[64];
  while (true) {
    const int n = ::epoll_wait(epoll_.get(), evs, 64, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw sys_error("epoll_wait");
    }
    for (int i = 0; i < n; ++i) {
      const int fd = evs[i].data.fd;
      if (fd == wake_rd_.get()) {
        char b[64];
        while (::read(wake_rd_.get(), b, sizeof b) > 0) {
        }
        return;
      }
      bool was_listener = false;
      for (const Listener& l : listeners_) {
        if (l.node.fd() == fd) {
          accept_all(l);
          was_listener = true;
        }
      }
      if (was_listener) continue;
      auto it = conns_.find(fd);
      if (it == conns_.end()) continue;  // dropped earlier in this round
      Connection& c = *it->second;
      const std::uint32_t e = evs[i].events;
      if ((e & EPOLLOUT) && !flush(c)) {
        drop(fd);
        continue;
      }
      if ((e & EPOLLIN) && !read_records(c)) continue;
      if ((e & (EPOLLHUP | EPOLLERR)) && !(e & EPOLLIN)) {
        drop(fd);
        continue;
      }
      update_interest(c);
    }
  }
}

void Driver::accept_all(const Listener& l) {
  while (true) {
    const int fd = ::accept4(l.node.fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;  // EAGAIN, or a peer that left before we took it
    auto c = std::make_unique<Connection>();
    c->fd = UniqueFd(fd);
    if (l.port != nullptr) attach_port(*c, *l.port);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &ev) != 0) {
      detach(*c);
      continue;
    }
    interest_[fd] = EPOLLIN;
    conns_[fd] = std::move(c);
  }
}

bool Driver::read_records(Connection& c) {
  const int fd = c.fd.get();
  for (int i = 0; i < READS_PER_WAKEUP && c.outq.size() < MAX_QUEUED; ++i) {
    iovec iov{rxbuf_.data(), rxbuf_.size()};
    msghdr mh{};
    mh.msg_iov = &iov;
    mh.msg_iovlen = 1;
    const ssize_t n = ::recvmsg(fd, &mh, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
    // End of stream (no record is empty), a failed socket, or a record
    // larger than the transport allows: the stream is gone.
    bool gone = n <= 0 || (mh.msg_flags & MSG_TRUNC) || static_cast<std::size_t>(n) > wire::MAX_RECORD;
    if (!gone) handle_record(c, rxbuf_.data(), static_cast<std::size_t>(n), gone);
    if (gone || !flush(c)) {
      drop(fd);
      return false;
    }
  }
  return true;
}

void Driver::handle_record(Connection& c, const std::uint8_t* pkt, std::size_t n, bool& drop) {
  const auto rec = wire::decode({pkt, n});
  if (!rec) {
    drop = true;
    return;
  }
  const wire::Header& h = rec->h;
  const std::span<const std::uint8_t> payload(rec->payload);
  switch (h.type) {
    case wire::MSG:
      // A message without a control part is a frame; ports carry none yet.
      if (h.w2 >= 0) dlpi_message(hw_, c, payload.first(static_cast<std::size_t>(h.w2)));
      break;
    case wire::IOCTL:
      control_request(hw_, c, h.w1, h.w2, payload);
      break;
    default:
      // Answers and hang-ups only travel from the driver; one coming the
      // other way asks for nothing.
      break;
  }
}

bool Driver::flush(Connection& c) {
  while (!c.outq.empty()) {
    const auto& pkt = c.outq.front();
    const ssize_t n = ::send(c.fd.get(), pkt.data(), pkt.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return true;
      return false;
    }
    c.outq.pop_front();
  }
  return true;
}

void Driver::update_interest(Connection& c) {
  std::uint32_t want = 0;
  if (c.outq.size() < MAX_QUEUED) want |= EPOLLIN;
  if (!c.outq.empty()) want |= EPOLLOUT;
  const int fd = c.fd.get();
  if (interest_[fd] == want) return;
  epoll_event ev{};
  ev.events = want;
  ev.data.fd = fd;
  ::epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, fd, &ev);
  interest_[fd] = want;
}

void Driver::drop(int fd) {
  auto it = conns_.find(fd);
  if (it == conns_.end()) return;
  detach(*it->second);
  ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, nullptr);
  interest_.erase(fd);
  conns_.erase(it);
}

}  // namespace kavd
