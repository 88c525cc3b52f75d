#include "kavd/driver.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "kavd/card_list.h"
#include "kavd/control.h"
#include "kavd/ctl_command.h"
#include "kavd/dlpi_provider.h"
#include "kavd/line_attachment.h"
#include "kavd/line_service.h"
#include "kavd/line_setup.h"
#include "kavd/transmitter.h"

namespace kavd {

namespace {

namespace wire = streams::wire;

// What a stream's socket is watched for. Room to send is watched only
// while a send has found none: otherwise each record the peer takes would
// wake the loop for nothing.
constexpr std::uint32_t STREAM_EVENTS = EPOLLIN | EPOLLRDHUP | EPOLLET;
// Replies queued on one stream before the driver stops reading its requests.
constexpr std::size_t MAX_QUEUED = 64;
// Records taken from one stream per pass, so that one busy stream cannot
// starve the others.
constexpr std::size_t READS_PER_PASS = 64;
// Out of descriptors, the listeners rest this long at most before the
// driver tries again (a stream that closes ends the rest at once).
constexpr auto LISTENER_REST = std::chrono::milliseconds(100);
// Each client process may hold this share of the descriptors the driver
// may open, and at least the floor: no one client can take them all.
constexpr std::size_t CLIENT_SHARE = 4;
constexpr std::size_t CLIENT_FLOOR = 16;

std::runtime_error sys_error(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

/// Applies the --line settings.
void apply_lines(Hardware& hw, const std::vector<LineSetting>& lines, Time now) {
  for (const LineSetting& l : lines) {
    Port* p = find_port(hw, static_cast<std::uint32_t>(l.unit));
    if (p == nullptr) throw std::runtime_error("line setting '" + l.text + "': no port kav" + std::to_string(l.unit));
    if (auto e = set_line(hw, *p, l.attachment, now)) throw std::runtime_error("line setting '" + l.text + "': " + *e);
  }
  // What is plugged in at start was there at power-up: no signal changes.
  for (auto& [unit, p] : hw.ports) {
    p.stats.cts = 0;
    p.stats.dcd = 0;
  }
}

std::size_t client_cap() {
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  return std::max(CLIENT_FLOOR, static_cast<std::size_t>(r.rlim_cur) / CLIENT_SHARE);
}

pid_t peer_process(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 ? cred.pid : 0;
}

/// Frames for c's port it is sure to take from here on, whatever their
/// sizes (a frame above the port's MTU is dropped, not queued): a batch of
/// no more keeps the high-water mark exact. A batch that raises the MTU
/// and then writes longer frames may still meet a full queue; the rest of
/// it then waits on the stream, in order.
std::size_t transmit_room(const Port& p) {
  if (tx_queue_full(p)) return 0;
  const std::size_t frames = TXQ_FRAMES - p.tx.queue.size();
  const std::size_t bytes = TXQ_BYTES - p.tx.queued_bytes;
  const auto largest = static_cast<std::size_t>(std::clamp(p.mtu, MIN_FRAME_LIMIT, MAX_FRAME_LIMIT));
  return std::min(frames, (bytes - 1) / largest + 1);
}

/// True when a record starting with head is a frame for c's port and the
/// port's transmit queue is full: it waits until there is room.
bool blocked_frame(const Connection& c, std::span<const std::uint8_t> head) {
  if (c.att != Attachment::port || c.hung || !tx_queue_full(*c.port) || head.size() < wire::HEADER_SIZE) return false;
  wire::Header h;
  std::memcpy(&h, head.data(), sizeof h);
  return h.type == wire::MSG && (h.w2 < 0 || is_unitdata_request(c, head));
}

/// Points n send headers at the first n records queued on c.
void point_at_queue(Connection& c, std::size_t n, iovec* iov, mmsghdr* msgs) {
  for (std::size_t i = 0; i < n; ++i) {
    auto& pkt = c.outq[i].pkt;
    iov[i] = {pkt.data(), pkt.size()};
    msgs[i] = mmsghdr{};
    msgs[i].msg_hdr.msg_iov = &iov[i];
    msgs[i].msg_hdr.msg_iovlen = 1;
  }
}

/// Lets go of the first n records queued on c, which the socket took.
void retire_sent(Connection& c, int n) {
  for (int i = 0; i < n; ++i) {
    Outgoing& out = c.outq.front();
    if (out.frame) --c.frames_queued;
    recycle(c, std::move(out.pkt));
    c.outq.pop_front();
  }
}

}  // namespace

/// The processors this process may run on (taskset, cpusets), else the
/// machine's.
unsigned processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return std::thread::hardware_concurrency();
}

unsigned shard_count(const Options& opts) {
  unsigned n = opts.threads;
  if (n == 0) n = std::clamp(processors(), 1U, MAX_DEFAULT_THREADS);
  return std::max(1U, std::min(n, static_cast<unsigned>(opts.cards.size())));
}

Driver::Driver(const Options& opts) {
  check_cards(opts.cards);
  hw_ = make_hardware(units_of(opts.cards));
  hw_.unlimited = opts.unlimited;
  apply_lines(hw_, opts.lines, Clock::now());
  mark_all_ports(hw_);
  devdir_ = std::make_unique<DeviceDir>(opts.devdir, "kav");
  owner_ = devdir_->owner();
  client_cap_ = client_cap();

  // Cards go to the shards in groups of neighbours, in the order given.
  const unsigned shards = shard_count(opts);
  set_shards(hw_, shards);
  held_back_.resize(shards);
  for (unsigned i = 0; i < shards; ++i) shards_.push_back(std::make_unique<Shard>(*this, i));
  auto shard_of = [&](int unit) {
    for (std::size_t k = 0; k < opts.cards.size(); ++k)
      if (unit >= opts.cards[k] && unit < opts.cards[k] + NUMPORTSPERCARD)
        return static_cast<unsigned>(k * shards / opts.cards.size());
    return 0U;
  };
  // The clone node first: a running simulator is recognised by it before
  // any file is touched.
  shards_[0]->add_listener({DeviceNode(opts.devdir, "kav"), nullptr});
  for (auto& [unit, port] : hw_.ports) {
    port.shard = shard_of(unit);
    shards_[port.shard]->add_listener({DeviceNode(opts.devdir, "kav" + std::to_string(unit)), &port});
  }
  shards_[0]->set_control_node(std::make_unique<DeviceNode>(opts.devdir, CTL_NODE));
}

Driver::~Driver() {
  // The streams go before the card they are attached to.
  shards_.clear();
}

void Driver::stop() {
  for (const auto& s : shards_) s->stop();
}

void Driver::run() {
  // A shard that fails stops the others; the first failure is passed on.
  std::mutex failed_lock;
  std::exception_ptr failed;
  auto serve = [&](Shard& s) {
    try {
      s.run();
    } catch (...) {
      const std::lock_guard<std::mutex> g(failed_lock);
      if (!failed) failed = std::current_exception();
      stop();
    }
  };
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < shards_.size(); ++i) threads.emplace_back(serve, std::ref(*shards_[i]));
  serve(*shards_[0]);
  for (std::thread& t : threads) t.join();
  if (failed) std::rethrow_exception(failed);
}

Shard::Shard(Driver& card, unsigned index)
    : card_(card),
      hw_(card.hw_),
      index_(index),
      held_(card.lock_, std::defer_lock),
      rxbuf_(std::make_unique_for_overwrite<std::uint8_t[]>(RX_SLOTS * (wire::MAX_RECORD + 1))),
      rx_iov_(RX_SLOTS),
      rx_msgs_(RX_SLOTS) {
  for (unsigned i = 0; i < RX_SLOTS; ++i) {
    rx_iov_[i] = {rxbuf_.get() + i * (wire::MAX_RECORD + 1), wire::MAX_RECORD + 1};
    rx_msgs_[i].msg_hdr.msg_iov = &rx_iov_[i];
    rx_msgs_[i].msg_hdr.msg_iovlen = 1;
  }
  epoll_ = UniqueFd(::epoll_create1(EPOLL_CLOEXEC));
  if (!epoll_) throw sys_error("epoll_create1");
  int p[2];
  if (::pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) throw sys_error("pipe");
  stop_rd_ = UniqueFd(p[0]);
  stop_wr_ = UniqueFd(p[1]);
  poke_ = UniqueFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!poke_) throw sys_error("eventfd");
  timer_ = UniqueFd(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
  if (!timer_) throw sys_error("timerfd_create");
  watch(stop_rd_.get(), EPOLLIN);
  watch(poke_.get(), EPOLLIN);
  watch(timer_.get(), EPOLLIN);
}

void Shard::add_listener(Listener l) {
  watch(l.node.fd(), EPOLLIN);
  listeners_.push_back(std::move(l));
}

void Shard::set_control_node(std::unique_ptr<DeviceNode> node) {
  ctl_node_ = std::move(node);
  watch(ctl_node_->fd(), EPOLLIN);
}

Shard::~Shard() {
  const std::lock_guard<std::mutex> g(card_.lock_);
  while (!conns_.empty()) drop(*conns_.begin()->second);
}

void Shard::watch(int fd, std::uint32_t events) {
  epoll_event ev{};
  ev.events = events;
  ev.data.fd = fd;
  if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &ev) != 0) throw sys_error("epoll_ctl");
}

void Shard::stop() {
  const char b = 1;
  // A full pipe already holds a wake-up; nothing else can go wrong here.
  [[maybe_unused]] ssize_t n = ::write(stop_wr_.get(), &b, 1);
}

void Shard::poke() {
  if (poked_) return;
  poked_ = true;
  const std::uint64_t one = 1;
  // An eventfd only fails to take this when its count is near overflow:
  // a wake-up is pending either way.
  [[maybe_unused]] ssize_t n = ::write(poke_.get(), &one, sizeof one);
}

void Shard::release() {
  if (card_.shards_.size() > 1) held_.unlock();
}

void Shard::reacquire() {
  if (card_.shards_.size() == 1) return;
  held_.lock();
  // Another shard may have served meanwhile.
  hw_.serving = index_;
}

void Shard::run() {
  try {
    serve_passes();
  } catch (...) {
    // The card lock is not left held for the shards that go on until
    // they are stopped.
    if (held_.owns_lock()) held_.unlock();
    throw;
  }
}

void Shard::serve_passes() {
  epoll_event evs[64];
  held_.lock();
  hw_.serving = index_;
  after_events();  // the timer for what the lines start with
  while (true) {
    // Streams left with work (records beyond one pass's share, or given
    // some by another shard while this one served), or lines another shard
    // served meanwhile, make the next look at the sockets a quick one.
    const bool more = !hw_.touched[index_].empty() || hw_.served_elsewhere[index_] != 0;
    asleep_ = !more;
    held_.unlock();
    const int n = ::epoll_wait(epoll_.get(), evs, 64, more ? 0 : -1);
    held_.lock();
    hw_.serving = index_;
    asleep_ = false;
    hw_.served_elsewhere[index_] = 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw sys_error("epoll_wait");
    }
    // The lines first, so that what the requests below read (the counters
    // above all) is as of now, however late the loop woke.
    serve_lines(hw_, Clock::now());
    for (int i = 0; i < n; ++i) {
      const int fd = evs[i].data.fd;
      if (auto it = conns_.find(fd); it != conns_.end()) {
        note_event(*it->second, evs[i].events);
        continue;
      }
      if (fd == stop_rd_.get()) {
        char b[64];
        while (::read(stop_rd_.get(), b, sizeof b) > 0) {
        }
        held_.unlock();
        return;
      }
      if (fd == poke_.get()) {
        std::uint64_t count;
        [[maybe_unused]] ssize_t r = ::read(poke_.get(), &count, sizeof count);
        poked_ = false;
        continue;
      }
      if (fd == timer_.get()) {
        std::uint64_t expirations;
        [[maybe_unused]] ssize_t r = ::read(timer_.get(), &expirations, sizeof expirations);
        timer_at_.reset();
        continue;
      }
      if (ctl_node_ && fd == ctl_node_->fd()) {
        accept_control();
        continue;
      }
      if (ctl_conns_.count(fd) != 0) {
        serve_control(fd);
        continue;
      }
      for (const Listener& l : listeners_) {
        if (l.node.fd() == fd && !accept_all(l)) break;
      }
    }
    // Each stream with something to do reads its share of records (those
    // whose queue the lines have just drained among them); the lines then
    // move on and every stream's queue goes out at once.
    release_writers();
    take_touched();
    read_all();
    after_events();
  }
}

void Shard::note_event(Connection& c, std::uint32_t events) {
  if (events & EPOLLIN) c.readable = true;
  if (events & EPOLLOUT) {
    c.writable = true;
    watch_stream(c, false);
  }
  if (events & (EPOLLHUP | EPOLLERR)) c.peer_gone = true;
  touch(hw_, c);
}

bool Shard::may_read(const Connection& c) { return !c.tx_blocked && replies_queued(c) < MAX_QUEUED; }

void Shard::watch_stream(Connection& c, bool out) {
  if (c.watching_out == out) return;
  epoll_event ev{};
  ev.events = STREAM_EVENTS | (out ? EPOLLOUT : 0U);
  ev.data.fd = c.fd.get();
  // Only fails for want of memory; the stream is then looked at again on
  // its next event or pass.
  if (::epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, c.fd.get(), &ev) == 0) c.watching_out = out;
}

void Shard::blocked_send(Connection& c) {
  c.writable = false;
  watch_stream(c, true);
}

void Shard::hold_back(Connection& c) {
  if (c.tx_blocked) return;
  c.tx_blocked = true;
  // On the list of the port's shard, whose thread sees the queue drain
  // (and is woken when another serves the port).
  c.held_in = c.port->shard;
  card_.held_back_[c.held_in].push_back(&c);
}

void Shard::unhold(Connection& c) {
  auto& held = card_.held_back_[c.held_in];
  held.erase(std::find(held.begin(), held.end(), &c));
  c.tx_blocked = false;
}

void Shard::release_writers() {
  // Those of this shard's ports, whichever shard serves their streams: a
  // stream of another shard is touched, and that shard woken below.
  auto& held = card_.held_back_[index_];
  for (std::size_t i = 0; i < held.size();) {
    Connection& c = *held[i];
    if (c.att == Attachment::port && !c.hung && !tx_queue_resumes(*c.port)) {
      ++i;
      continue;
    }
    c.tx_blocked = false;
    touch(hw_, c);
    held[i] = held.back();
    held.pop_back();
  }
}

void Shard::after_events() {
  serve_lines(hw_, Clock::now());
  // Writers held back by a full transmit queue (or whose stream has since
  // left the port) are read again.
  release_writers();
  // Frames and hang-ups the lines produced, answers to requests, and
  // streams whose writes may be read again.
  take_touched();
  send_all();
  for (Connection* c : work_) {
    if (c->send_failed || !flush(*c)) {
      drop(*c);
      continue;
    }
    // Hung up or detached while held back (a command, on another shard's
    // list): nothing holds it any more.
    if (c->tx_blocked && (c->hung || c->att != Attachment::port)) unhold(*c);
    // A peer that has gone while its stream may not be read is dropped at
    // once; one that may be read is read to its end first.
    const bool readable_now = c->readable && may_read(*c);
    if (c->peer_gone && !readable_now) {
      drop(*c);
      continue;
    }
    if (readable_now || (!c->held.empty() && !c->tx_blocked)) touch(hw_, *c);
  }
  if (listeners_back_ && Clock::now() >= *listeners_back_) resume_listeners();
  std::optional<Time> next = next_line_event(hw_);
  if (listeners_back_ && (!next || *listeners_back_ < *next)) next = listeners_back_;
  set_timer(next);
  // The shards whose lines this pass served (a cable's far end, a
  // command), or whose streams it gave work, are woken: each sets its own
  // timer, releases its own writers and sends on its own sockets. One
  // that is serving sees to it before it next waits.
  for (const auto& other : card_.shards_) {
    if (other.get() == this || !other->asleep_) continue;
    std::uint8_t& served = hw_.served_elsewhere[other->index_];
    if (served != 0 || !hw_.touched[other->index_].empty()) other->poke();
    served = 0;
  }
}

void Shard::take_touched() {
  // Swapped, not moved: both lists keep their room, so a pass allocates
  // nothing.
  work_.clear();
  work_.swap(hw_.touched[index_]);
  for (Connection* c : work_) c->touched = false;
}

void Shard::catch_up_all() {
  mark_all_ports(hw_);
  serve_lines(hw_, Clock::now());
}

void Shard::set_timer(std::optional<Time> at) {
  if (at == timer_at_) return;
  itimerspec its{};
  if (at) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at->time_since_epoch()).count();
    // An absolute time of 0 would disarm the timer.
    const long long t = ns > 0 ? ns : 1;
    its.it_value.tv_sec = static_cast<time_t>(t / 1000000000);
    its.it_value.tv_nsec = static_cast<long>(t % 1000000000);
  }
  ::timerfd_settime(timer_.get(), TFD_TIMER_ABSTIME, &its, nullptr);
  timer_at_ = at;
}

bool Shard::accept_all(const Listener& l) {
  while (true) {
    const int fd = ::accept4(l.node.fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        pause_listeners();
        return false;
      }
      return true;  // EAGAIN, or a peer that left before we took it
    }
    auto c = std::make_unique<Connection>();
    c->fd = UniqueFd(fd);
    c->client = peer_process(fd);
    c->shard = index_;
    std::size_t& held = card_.per_client_[c->client];
    // Over its cap the client's new stream is closed unserved: it reads
    // the end of the stream.
    if (held >= card_.client_cap_) continue;
    epoll_event ev{};
    ev.events = STREAM_EVENTS;
    ev.data.fd = fd;
    if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &ev) != 0) continue;
    ++held;
    if (l.port != nullptr) {
      attach_port(*c, *l.port);
      c->data = true;
    }
    conns_[fd] = std::move(c);
  }
}

void Shard::pause_listeners() {
  if (listeners_back_) return;
  for (const Listener& l : listeners_) ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, l.node.fd(), nullptr);
  if (ctl_node_) ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, ctl_node_->fd(), nullptr);
  listeners_back_ = Clock::now() + LISTENER_REST;
}

void Shard::resume_listeners() {
  if (!listeners_back_) return;
  listeners_back_.reset();
  // Adding a descriptor that was watched before cannot fail for want of
  // anything but memory; a listener not watched again waits for the rest.
  auto rewatch = [this](int fd) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &ev) != 0) listeners_back_ = Clock::now() + LISTENER_REST;
  };
  for (const Listener& l : listeners_) rewatch(l.node.fd());
  if (ctl_node_) rewatch(ctl_node_->fd());
}

bool Shard::handle_held(Connection& c) {
  while (!c.held.empty()) {
    if (blocked_frame(c, c.held.front())) {
      hold_back(c);
      return true;
    }
    std::vector<std::uint8_t> pkt = std::move(c.held.front());
    c.held.pop_front();
    if (!handle_record(c, pkt)) {
      drop(c);
      return false;
    }
  }
  return true;
}

void Shard::read_all() {
  readers_.clear();
  for (Connection* c : work_) {
    touch(hw_, *c);  // to be flushed after; a stream drops only itself
    // A hung-up stream's HANGUP goes before its socket is drained, so
    // that its writer learns of the hang-up before it finds room.
    if (c->hung && !flush(*c)) {
      drop(*c);
      continue;
    }
    readers_.push_back(Reader{c});
  }
  while (plan_reads()) {
    // The receive slots are the shard's own; what changes meanwhile (the
    // queue filled by another stream, a hang-up) is seen record by record
    // when the round is handled.
    release();
    for (Reader* r : round_) {
      if (r->held_only) continue;
      const int fd = r->conn->fd.get();
      if (r->want > 0) {
        r->got = ::recvmmsg(fd, &rx_msgs_[r->first], static_cast<unsigned>(r->want), MSG_DONTWAIT, nullptr);
        r->error = r->got < 0 ? errno : 0;
      }
      // The record behind those the queue had room for, or the next one
      // of a stream whose queue is full: a frame there stays in the socket.
      if (r->peek || (r->fills && r->got == static_cast<int>(r->want))) {
        r->head_len = ::recv(fd, r->head, sizeof r->head, MSG_PEEK | MSG_DONTWAIT);
        r->head_error = r->head_len < 0 ? errno : 0;
        r->peek = true;
      }
    }
    reacquire();
    for (Reader* r : round_) {
      if (r->held_only) {
        if (!handle_held(*r->conn)) r->conn = nullptr;
        continue;
      }
      if (r->want > 0 && !take_round(*r)) {
        r->conn = nullptr;
        continue;
      }
      if (r->peek && !r->conn->tx_blocked && r->conn->held.empty()) judge_head(*r);
    }
  }
}

bool Shard::plan_reads() {
  round_.clear();
  std::size_t slots = 0;
  for (Reader& r : readers_) {
    r.want = 0;
    r.fills = r.peek = r.held_only = false;
    if (r.conn == nullptr || r.conn->tx_blocked) continue;
    Connection& c = *r.conn;
    const bool on_port = c.att == Attachment::port && !c.hung;
    if (!c.held.empty()) {
      // Records taken in an earlier batch go first, in the order the
      // streams came, as the socket's records do: after the frames this
      // round reads for the port before them.
      if (on_port && c.port->reads_planned > 0) continue;
      r.held_only = true;
      if (on_port) c.port->reads_planned += c.held.size();
      round_.push_back(&r);
      continue;
    }
    if (!c.readable || !may_read(c) || r.taken >= READS_PER_PASS) continue;
    // No more records than the port's transmit queue is sure to take as
    // frames (less what this round already reads for it from other
    // streams), and no more than may be answered; a stream that may
    // attach to a port within the batch is read a record at a time.
    std::size_t want = std::min({static_cast<std::size_t>(IO_BATCH), MAX_QUEUED - replies_queued(c),
                                 READS_PER_PASS - r.taken});
    if (on_port) {
      Port& p = *c.port;
      const std::size_t room = transmit_room(p);
      if (room == 0) {
        // Full: the next record is looked at first, unless it was already
        // seen not to be a frame; then it is read alone.
        if (r.head_ok)
          want = 1;
        else
          r.peek = true;
      } else if (p.reads_planned >= room) {
        continue;  // the next round, once this one's frames are queued
      } else if (room - p.reads_planned <= want) {
        want = room - p.reads_planned;
        r.fills = true;
      }
      if (r.peek) want = 0;
    } else if (!c.hung) {
      want = 1;
    }
    if (slots + want > RX_SLOTS) {
      r.peek = false;
      break;  // the rest in the next round
    }
    if (c.att == Attachment::port) c.port->reads_planned += want;
    r.first = slots;
    r.want = want;
    for (std::size_t i = 0; i < want; ++i) rx_msgs_[slots + i].msg_hdr.msg_flags = 0;
    slots += want;
    round_.push_back(&r);
  }
  for (Reader* r : round_)
    if (r->conn->att == Attachment::port) r->conn->port->reads_planned = 0;
  return !round_.empty();
}

bool Shard::take_round(Reader& r) {
  Connection& c = *r.conn;
  if (r.got < 0) {
    r.peek = false;
    if (r.error == EINTR) return true;
    if (r.error == EAGAIN || r.error == EWOULDBLOCK) {
      c.readable = false;
      return true;
    }
    drop(c);  // a failed socket
    return false;
  }
  // End of stream (no record is empty).
  if (r.got == 0 || rx_msgs_[r.first].msg_len == 0) {
    drop(c);
    return false;
  }
  r.head_ok = false;
  for (int i = 0; i < r.got; ++i) {
    const mmsghdr& m = rx_msgs_[r.first + static_cast<std::size_t>(i)];
    const std::span<const std::uint8_t> pkt(static_cast<const std::uint8_t*>(m.msg_hdr.msg_iov->iov_base), m.msg_len);
    // A record larger than the transport allows, or an end of stream
    // behind the records before it: the stream is gone.
    if ((m.msg_hdr.msg_flags & MSG_TRUNC) || m.msg_len == 0 || m.msg_len > wire::MAX_RECORD) {
      drop(c);
      return false;
    }
    if (blocked_frame(c, pkt)) {
      // The queue filled within the batch (another stream wrote to the
      // port, or this one's attachment or MTU changed in it): the rest
      // waits here, in order.
      for (int k = i; k < r.got; ++k) {
        const mmsghdr& h = rx_msgs_[r.first + static_cast<std::size_t>(k)];
        const auto* b = static_cast<const std::uint8_t*>(h.msg_hdr.msg_iov->iov_base);
        c.held.emplace_back(b, b + h.msg_len);
      }
      hold_back(c);
      return true;
    }
    if (!handle_record(c, pkt)) {
      drop(c);
      return false;
    }
  }
  r.taken += static_cast<std::size_t>(r.got);
  if (static_cast<std::size_t>(r.got) < r.want) {
    c.readable = false;
    r.peek = false;
  }
  return true;
}

void Shard::judge_head(Reader& r) {
  Connection& c = *r.conn;
  const auto n = static_cast<std::size_t>(std::max<ssize_t>(r.head_len, 0));
  if (r.head_len >= static_cast<ssize_t>(wire::HEADER_SIZE) && blocked_frame(c, {r.head, n})) {
    hold_back(c);
    return;
  }
  // Nothing waits: the stream is read to its end. Anything else (a
  // request, a short or failed look) is read next and dealt with there.
  if (r.head_len < 0 && (r.head_error == EAGAIN || r.head_error == EWOULDBLOCK)) {
    c.readable = false;
    return;
  }
  r.head_ok = true;
}

bool Shard::handle_record(Connection& c, std::span<const std::uint8_t> pkt) {
  const auto h = wire::check(pkt);
  if (!h) return false;
  // A hung-up stream is served nothing more; its peer learns it from the
  // HANGUP record.
  if (c.hung) return true;
  const auto payload = pkt.subspan(wire::HEADER_SIZE);
  // What a request reads or changes is as of now, the lines included.
  const bool request = h->type == wire::IOCTL || (h->type == wire::MSG && h->w2 >= 0);
  if (request && c.att == Attachment::port) catch_up(hw_, *c.port, Clock::now());
  if (request && c.att == Attachment::trace) catch_up_all();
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
  return true;
}

void Shard::send_all() {
  std::size_t total = 0;
  for (const Connection* c : work_)
    if (c->writable) total += std::min<std::size_t>(c->outq.size(), IO_BATCH);
  if (total == 0) return;
  // Sized before any header points into them; kept from pass to pass.
  if (tx_iov_.size() < total) {
    tx_iov_.resize(total);
    tx_msgs_.resize(total);
  }
  tx_pending_.clear();
  std::size_t at = 0;
  for (Connection* c : work_) {
    const std::size_t n = c->writable ? std::min<std::size_t>(c->outq.size(), IO_BATCH) : 0;
    if (n == 0) continue;
    point_at_queue(*c, n, &tx_iov_[at], &tx_msgs_[at]);
    tx_pending_.push_back({c, at, n, 0, 0});
    at += n;
  }
  // Every stream's first batch in one stretch without the card lock: what
  // other shards do meanwhile only appends to the queues (see flush).
  release();
  for (PendingSend& p : tx_pending_) {
    do {
      p.sent = ::sendmmsg(p.conn->fd.get(), &tx_msgs_[p.first], static_cast<unsigned>(p.count),
                          MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (p.sent < 0 && errno == EINTR);
    p.error = p.sent < 0 ? errno : 0;
  }
  reacquire();
  for (const PendingSend& p : tx_pending_) {
    Connection& c = *p.conn;
    if (p.sent < 0) {
      if (p.error == EAGAIN || p.error == EWOULDBLOCK)
        blocked_send(c);
      else
        c.send_failed = true;  // the peer is gone
      continue;
    }
    retire_sent(c, p.sent);
  }
}

bool Shard::flush(Connection& c) {
  iovec iov[IO_BATCH];
  mmsghdr msgs[IO_BATCH];
  while (!c.outq.empty() && c.writable) {
    const std::size_t n = std::min<std::size_t>(c.outq.size(), IO_BATCH);
    point_at_queue(c, n, iov, msgs);
    // Other shards only append to the queue (a frame down a cable, a
    // hang-up), and a record's bytes stay where they are when the queue
    // grows: the records given here are safe to send unlocked.
    release();
    const int sent = ::sendmmsg(c.fd.get(), msgs, static_cast<unsigned>(n), MSG_NOSIGNAL | MSG_DONTWAIT);
    const int send_errno = errno;
    reacquire();
    errno = send_errno;
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        blocked_send(c);
        return true;
      }
      return false;
    }
    retire_sent(c, sent);
  }
  return true;
}

void Shard::drop(Connection& c) {
  const int fd = c.fd.get();
  auto it = conns_.find(fd);
  if (it == conns_.end() || it->second.get() != &c) return;
  detach(c);
  if (c.tx_blocked) unhold(c);
  if (c.touched) {
    auto& touched = hw_.touched[c.shard];
    touched.erase(std::find(touched.begin(), touched.end(), &c));
  }
  auto& per_client = card_.per_client_;
  if (auto pc = per_client.find(c.client); pc != per_client.end() && --pc->second == 0) per_client.erase(pc);
  ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, nullptr);
  conns_.erase(it);
  // A descriptor is free again: the listeners may take the next stream.
  resume_listeners();
}

void Shard::accept_control() {
  while (true) {
    UniqueFd fd(::accept4(ctl_node_->fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) pause_listeners();
      return;
    }
    // As restricted as the device nodes: the directory's owner, or root.
    ucred cred{};
    socklen_t len = sizeof cred;
    const bool known = ::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0;
    const bool allowed = known && (cred.uid == 0 || cred.uid == card_.owner_);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd.get();
    if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd.get(), &ev) != 0) continue;
    const int raw = fd.get();
    ctl_conns_[raw] = CtlConn{std::move(fd), allowed};
  }
}

void Shard::serve_control(int fd) {
  // One command, one answer: a status character ('0' done, '1' refused)
  // and the text; then the connection ends.
  std::vector<char> buf(MAX_CTL_COMMAND);
  // MSG_TRUNC: the command's whole length, so that a longer one is refused
  // rather than cut down and carried out.
  const ssize_t n = ::recv(fd, buf.data(), buf.size(), MSG_DONTWAIT | MSG_TRUNC);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  // A refused peer gets its answer once it has asked, so that its command
  // is not left unread when the connection ends.
  CtlReply r{false, "permission denied: the control socket serves the device directory's owner and root\n"};
  if (n > 0) {
    if (ctl_conns_[fd].allowed && static_cast<std::size_t>(n) > MAX_CTL_COMMAND)
      r = {false, too_long_refusal()};
    else if (ctl_conns_[fd].allowed) {
      catch_up_all();
      r = run_ctl_command(hw_, std::string_view(buf.data(), static_cast<std::size_t>(n)), Clock::now());
      // A command may change any line (a cable joins two ports).
      mark_all_ports(hw_);
    }
    const std::string answer = (r.ok ? "0" : "1") + r.text;
    ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, nullptr);
  ctl_conns_.erase(fd);
  resume_listeners();
}

}  // namespace kavd
