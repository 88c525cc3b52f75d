#include "kavd/driver.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "kavd/card_list.h"
#include "kavd/control.h"
#include "kavd/ctl_command.h"
#include "kavd/dlpi_provider.h"
#include "kavd/line_setup.h"
#include "kavd/transmitter.h"

namespace kavd {

namespace {

namespace wire = streams::wire;

// Replies queued on one stream before the driver stops reading its requests.
constexpr std::size_t MAX_QUEUED = 64;
// Records taken from one stream per wake-up, so that one busy stream cannot
// starve the others.
constexpr int READS_PER_WAKEUP = 32;
// Largest control command taken.
constexpr std::size_t MAX_CTL_COMMAND = 4096;

std::runtime_error sys_error(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

/// Applies the --line settings, each "kavN=ATTACHMENT".
void apply_lines(Hardware& hw, const std::vector<std::string>& lines, Time now) {
  for (const std::string& l : lines) {
    const std::size_t eq = l.find('=');
    const auto unit = eq == std::string::npos ? std::nullopt : parse_unit(l.substr(0, eq));
    const auto a = eq == std::string::npos ? std::nullopt : parse_line(l.substr(eq + 1));
    if (!unit || !a) throw std::runtime_error("bad line setting '" + l + "': give such as kav1=plug");
    Port* p = find_port(hw, static_cast<std::uint32_t>(*unit));
    if (p == nullptr) throw std::runtime_error("line setting '" + l + "': no port kav" + std::to_string(*unit));
    if (auto e = set_line(hw, *p, *a, now)) throw std::runtime_error("line setting '" + l + "': " + *e);
  }
  // What is plugged in at start was there at power-up: no signal changes.
  for (auto& [unit, p] : hw.ports) {
    p.stats.cts = 0;
    p.stats.dcd = 0;
  }
}

}  // namespace

Driver::Driver(const Options& opts) : rxbuf_(wire::MAX_RECORD + 1) {
  check_cards(opts.cards);
  hw_ = make_hardware(units_of(opts.cards));
  hw_.unlimited = opts.unlimited;
  apply_lines(hw_, opts.lines, Clock::now());
  check_devdir(opts.devdir);
  struct stat st;
  if (::stat(opts.devdir.c_str(), &st) == 0) owner_ = st.st_uid;

  epoll_ = UniqueFd(::epoll_create1(EPOLL_CLOEXEC));
  if (!epoll_) throw sys_error("epoll_create1");
  int p[2];
  if (::pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) throw sys_error("pipe");
  wake_rd_ = UniqueFd(p[0]);
  wake_wr_ = UniqueFd(p[1]);
  timer_ = UniqueFd(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
  if (!timer_) throw sys_error("timerfd_create");

  // The clone node first: a running simulator is recognised by it before
  // any file is touched.
  listeners_.push_back({DeviceNode(opts.devdir, "kav"), nullptr});
  for (auto& [unit, port] : hw_.ports)
    listeners_.push_back({DeviceNode(opts.devdir, "kav" + std::to_string(unit)), &port});
  ctl_node_ = std::make_unique<DeviceNode>(opts.devdir, CTL_NODE);

  watch(wake_rd_.get(), EPOLLIN);
  watch(timer_.get(), EPOLLIN);
  watch(ctl_node_->fd(), EPOLLIN);
  for (const Listener& l : listeners_) watch(l.node.fd(), EPOLLIN);
}

Driver::~Driver() {
  while (!conns_.empty()) drop(conns_.begin()->first);
}

void Driver::watch(int fd, std::uint32_t events) {
  epoll_event ev{};
  ev.events = events;
  ev.data.fd = fd;
  if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &ev) != 0) throw sys_error("epoll_ctl");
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
    // The lines first, so that what the requests below read (the counters
    // above all) is as of now, however late the loop woke.
    service_lines(hw_, Clock::now());
    for (int i = 0; i < n; ++i) {
      const int fd = evs[i].data.fd;
      if (fd == wake_rd_.get()) {
        char b[64];
        while (::read(wake_rd_.get(), b, sizeof b) > 0) {
        }
        return;
      }
      if (fd == timer_.get()) {
        std::uint64_t expirations;
        [[maybe_unused]] ssize_t r = ::read(timer_.get(), &expirations, sizeof expirations);
        continue;
      }
      if (fd == ctl_node_->fd()) {
        accept_control();
        continue;
      }
      if (ctl_conns_.count(fd) != 0) {
        serve_control(fd);
        continue;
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
    after_events();
  }
}

void Driver::after_events() {
  service_lines(hw_, Clock::now());
  // Frames and hang-ups the lines produced, and streams whose writes may
  // be read again.
  while (!hw_.touched.empty()) {
    Connection* c = *hw_.touched.begin();
    hw_.touched.erase(hw_.touched.begin());
    const int fd = c->fd.get();
    if (!flush(*c)) {
      drop(fd);
      continue;
    }
    update_interest(*c);
  }
  itimerspec its{};
  if (const auto next = next_line_event(hw_)) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(next->time_since_epoch()).count();
    // An absolute time of 0 would disarm the timer.
    const long long at = ns > 0 ? ns : 1;
    its.it_value.tv_sec = static_cast<time_t>(at / 1000000000);
    its.it_value.tv_nsec = static_cast<long>(at % 1000000000);
  }
  ::timerfd_settime(timer_.get(), TFD_TIMER_ABSTIME, &its, nullptr);
}

void Driver::accept_all(const Listener& l) {
  while (true) {
    const int fd = ::accept4(l.node.fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;  // EAGAIN, or a peer that left before we took it
    auto c = std::make_unique<Connection>();
    c->fd = UniqueFd(fd);
    if (l.port != nullptr) {
      attach_port(*c, *l.port);
      c->data = true;
    }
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

/// What the driver may do with the next record waiting on a stream.
enum class NextRecord {
  take,  ///< read it
  hold,  ///< a frame for a full transmit queue: it stays in the socket
  none,  ///< nothing is waiting yet
};

/// While c's port has its transmit queue full, a record is read only once
/// a look has shown it is no frame: a frame that lands after an empty look
/// would otherwise be read past the high-water mark.
static NextRecord look_at_next(const Connection& c) {
  if (c.att != Attachment::port || c.hung || !tx_queue_full(*c.port)) return NextRecord::take;
  wire::Header h{};
  const ssize_t n = ::recv(c.fd.get(), &h, sizeof h, MSG_PEEK | MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return NextRecord::none;
  // The end of the stream, a failed socket or a short record: the read
  // that follows finds out which.
  if (n != static_cast<ssize_t>(sizeof h)) return NextRecord::take;
  const bool frame = h.type == wire::MSG && (h.w2 < 0 || next_is_unitdata(c));
  return frame ? NextRecord::hold : NextRecord::take;
}

bool Driver::read_records(Connection& c) {
  const int fd = c.fd.get();
  for (int i = 0; i < READS_PER_WAKEUP && replies_queued(c) < MAX_QUEUED; ++i) {
    const NextRecord next = look_at_next(c);
    if (next == NextRecord::none) break;
    if (next == NextRecord::hold) {
      c.tx_blocked = true;
      break;
    }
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
  const auto h = wire::check({pkt, n});
  if (!h) {
    drop = true;
    return;
  }
  // A hung-up stream is served nothing more; its peer learns it from the
  // HANGUP record.
  if (c.hung) return;
  const std::span<const std::uint8_t> payload(pkt + wire::HEADER_SIZE, n - wire::HEADER_SIZE);
  switch (h->type) {
    case wire::MSG:
      if (h->w2 >= 0) {
        dlpi_message(hw_, c, payload.first(static_cast<std::size_t>(h->w2)),
                     payload.subspan(static_cast<std::size_t>(h->w2)));
      } else if (c.att == Attachment::port) {
        // A message with only data is one frame for the port's transmitter.
        accept_frame(hw_, *c.port, payload, Clock::now());
      }
      break;
    case wire::IOCTL:
      control_request(hw_, c, h->w1, h->w2, payload);
      break;
    default:
      // Answers and hang-ups only travel from the driver; one coming the
      // other way asks for nothing.
      break;
  }
}

bool Driver::flush(Connection& c) {
  while (!c.outq.empty()) {
    const auto& out = c.outq.front();
    const ssize_t n = ::send(c.fd.get(), out.pkt.data(), out.pkt.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    if (out.frame) --c.frames_queued;
    c.outq.pop_front();
  }
  return true;
}

void Driver::update_interest(Connection& c) {
  std::uint32_t want = 0;
  if (replies_queued(c) < MAX_QUEUED && !c.tx_blocked) want |= EPOLLIN;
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
  hw_.touched.erase(it->second.get());
  ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, nullptr);
  interest_.erase(fd);
  conns_.erase(it);
}

void Driver::accept_control() {
  while (true) {
    UniqueFd fd(::accept4(ctl_node_->fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd) return;
    // As restricted as the device nodes: the directory's owner, or root.
    ucred cred{};
    socklen_t len = sizeof cred;
    const bool known = ::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0;
    const bool allowed = known && (cred.uid == 0 || cred.uid == owner_);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd.get();
    if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd.get(), &ev) != 0) continue;
    const int raw = fd.get();
    ctl_conns_[raw] = CtlConn{std::move(fd), allowed};
  }
}

void Driver::serve_control(int fd) {
  // One command, one answer: a status character ('0' done, '1' refused)
  // and the text; then the connection ends.
  std::vector<char> buf(MAX_CTL_COMMAND + 1);
  const ssize_t n = ::recv(fd, buf.data(), buf.size(), MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  // A refused peer gets its answer once it has asked, so that its command
  // is not left unread when the connection ends.
  CtlReply r{false, "permission denied: the control socket serves the device directory's owner and root\n"};
  if (n > 0) {
    if (ctl_conns_[fd].allowed)
      r = run_ctl_command(hw_, std::string_view(buf.data(), static_cast<std::size_t>(n)), Clock::now());
    const std::string answer = (r.ok ? "0" : "1") + r.text;
    ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, nullptr);
  ctl_conns_.erase(fd);
}

}  // namespace kavd
