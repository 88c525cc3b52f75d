/*
 * Runs a client's rounds as a state machine that an outer loop moves on by calling step(). start()
 * draws the kind of round and connects; connected() queues the set-up requests a writer may need.
 * Except for control commands, a step reads first, then empties the send queue, then checks the
 * wait for overdue answers, and then lets the round do something new. Expectations wait in owed_
 * in the order their requests were queued, and an answer is judged against the oldest. A round
 * with an open stream ends through finish(), which clears the way for the next start().
 */
#include "tests/stress/storm_client.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

#include "kavd/ctl_command.h"
#include "portaccess/scc_mode.h"

namespace stress {

namespace {

namespace wire = streams::wire;
namespace pa = portaccess;
using std::chrono::milliseconds;

/// A control command and whether the card must carry it out; '@' stands
/// for one storm port, '#' for another.
struct CtlCase {
  const char* text;
  // True asks for an answer starting with '0', false for one starting with '1'; handle() records a
  // fault for any other first byte.
  bool ok;
};

// Cabling '@' to itself must be refused while cabling it to '#' must succeed, so the verdicts hold
// only if start() fills the two marks with different ports.
constexpr CtlCase ctl_cases[] = {
    {"show", true},
    {"show kav@", true},
    {"show kav142", false},
    {"line kav@ plug", true},
    {"line kav@ none", true},
    {"line kav@ cable:kav#", true},
    {"line kav@ modem:64000", true},
    {"line kav@ modem-loop:2048000", true},
    {"line kav@ talker:20", true},
    {"line kav@ sdlc:0x03", true},
    {"line kav@ cable:kav@", false},
    {"line kav@ cable:kav142", false},
    {"line kav@ wet-string", false},
    {"line kav@", false},
    {"fault kav@ crc=0.1 corrupt=0.05", true},
    {"fault kav@ truncate=0.2 overrun=0.1 seed=7", true},
    {"fault kav@ off", true},
    {"fault kav@ crc=2", false},
    {"fault kav@ crc=0.5 sparks=1", false},
    {"hangup kav@", true},
    {"hangup", false},
    {"reboot now", false},
};

/// Fills a control command template with storm ports a and b.
std::string fill(const char* text, int a, int b) {
  // With a = 3 and b = 5, "line kav@ cable:kav#" becomes "line kav3 cable:kav5".
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '@') out += std::to_string(a);
    else if (*p == '#') out += std::to_string(b);
    else out += *p;
  }
  return out;
}

/// Frame lengths a writer picks from: empty, ordinary, the port's limit
/// and beyond it.
constexpr std::size_t frame_lengths[] = {0, 1, 17, 100, 512, 1600, 1601, 4096, 5000};

}  // namespace

// Several threads may raise the peak at once. A failed exchange reloads p, so the loop tries again
// while n is still higher and stops once another thread has stored n or more. With live going from
// 4 to 5 and a peak of 4, p is 4 and the exchange stores 5.
void Gauge::up() {
  const int n = ++live;
  int p = peak.load();
  while (n > p && !peak.compare_exchange_weak(p, n)) {
  }
}

void Gauge::down() { --live; }

void Tally::fault(std::string what) {
  // Past 300 entries further faults are dropped, so a full list means at least 300 faults, not
  // exactly that many.
  if (faults.size() < 300) faults.push_back(std::move(what));
}

// A counter added to Tally must be added here too, or merged totals will lack it. Faults go
// through fault() and so keep its limit: merging 200 into 200 leaves 300.
void Tally::add(const Tally& o) {
  talks += o.talks;
  writers += o.writers;
  idles += o.idles;
  ctls += o.ctls;
  requests += o.requests;
  answers += o.answers;
  ignored += o.ignored;
  frames_sent += o.frames_sent;
  frames_received += o.frames_received;
  malformed += o.malformed;
  drops += o.drops;
  half_records += o.half_records;
  abrupt += o.abrupt;
  queued_closes += o.queued_closes;
  hangups += o.hangups;
  ctl_answers += o.ctl_answers;
  connect_retries += o.connect_retries;
  for (const auto& f : o.faults) fault(f);
}

std::string Client::where() const {
  // Indexed by the value of Kind, so the names must stay in the order of that enum.
  constexpr const char* kinds[] = {"talk", "writer", "idle", "ctl"};
  return std::string(kinds[static_cast<int>(kind_)]) + " round on " + node_ + ": ";
}

bool Client::connect_to(const std::string& node, Time now) {
  // Kept for where() and for the retry in step(), which passes node_ itself back in; assigning the
  // string to itself does no harm.
  node_ = node;
  const std::string path = setup_.devdir + "/" + node;
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  // The structure starts zeroed and at least its last path byte is left alone, so the path stays
  // terminated whatever its length.
  std::memcpy(sa.sun_path, path.c_str(), std::min(path.size(), sizeof sa.sun_path - 1));
  // A sequenced-packet socket keeps record boundaries: one send is one record and one recv returns
  // one, so nothing here has to reassemble a stream.
  fd_ = kavd::UniqueFd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd_) {
    tally_.fault("socket: " + std::string(std::strerror(errno)));
    return false;
  }
  if (::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) {
    gauge_.up();
    counted_ = true;
    return true;
  }
  if (errno == EAGAIN) {
    // The listener's backlog is full: try again shortly, as a client would.
    ++tally_.connect_retries;
    // The next try makes a new socket. Until then there is no descriptor to poll, so the retry
    // depends on step() being called when the millisecond has passed.
    fd_.reset();
    phase_ = Phase::connecting;
    next_action_ = now + milliseconds(1);
    return false;
  }
  tally_.fault(where() + "connect: " + std::strerror(errno));
  fd_.reset();
  return false;
}

// Call it when the former round is done: counted_ is not reset here, and a stream still open would
// be replaced without lowering the gauge. next_id_ runs on, so ioctl ids do not start over with
// each round.
void Client::start(Time now) {
  owed_.clear();
  outq_.clear();
  hung_ = false;
  st_ = StreamState{};
  unitdata_ = false;
  ctl_sent_ = false;
  last_progress_ = now;
  next_action_ = now;
  const auto& storm = setup_.ports.storm;
  const int unit = storm[below(rng_, storm.size())];
  const std::string port_node = "kav" + std::to_string(unit);
  // Of the values 0 to 19, 0 to 10 make a talk, 11 to 15 a writer, 16 and 17 an idle stream, 18
  // and 19 a control command.
  const std::size_t k = below(rng_, 20);
  std::string node;
  if (k < 11) {
    kind_ = Kind::talk;
    ++tally_.talks;
    node = chance(rng_, 0.6) ? "kav" : port_node;
    actions_left_ = 1 + static_cast<int>(below(rng_, 30));
    // The most answers that may be owed at once, 1 to 8; step_talk() sends no more until one
    // arrives.
    window_ = 1 + below(rng_, 8);
    constexpr Ending endings[] = {Ending::clean, Ending::clean, Ending::abrupt, Ending::half, Ending::malformed};
    ending_ = endings[below(rng_, std::size(endings))];
  } else if (k < 16) {
    kind_ = Kind::writer;
    ++tally_.writers;
    node = chance(rng_, 0.8) ? port_node : "kav";
    frames_left_ = 1 + static_cast<int>(below(rng_, 300));
    frame_len_ = frame_lengths[below(rng_, std::size(frame_lengths))];
    // The patience of a writer whose frames the card does not take.
    deadline_ = now + milliseconds(below(rng_, 200));
  } else if (k < 18) {
    kind_ = Kind::idle;
    ++tally_.idles;
    node = chance(rng_, 0.5) ? "kav" : port_node;
    deadline_ = now + milliseconds(below(rng_, 100));
  } else {
    kind_ = Kind::ctl;
    ++tally_.ctls;
    node = kavd::CTL_NODE;
    const CtlCase& c = ctl_cases[below(rng_, std::size(ctl_cases))];
    // Another storm port, for a cable: any but the last in the list, and
    // the last one standing in for the port itself.
    int other = storm[below(rng_, storm.size() - 1)];
    // With storm ports 1, 2 and 3 and unit 1, the draw is from 1 and 2, and a 1 is replaced by 3.
    // With unit 3 the draw cannot hit it. This needs at least two distinct storm ports.
    if (other == unit) other = storm.back();
    ctl_command_ = fill(c.text, unit, other);
    ctl_ok_ = c.ok;
    const std::size_t s = below(rng_, 10);
    ctl_style_ = s < 7 ? 0 : s < 9 ? 1 : 2;
  }
  unit_ = unit;
  // Set before connecting because connect_to() may change it to connecting. If it returns false
  // with the phase still working, the connection failed for good and the round is over.
  phase_ = Phase::working;
  if (connect_to(node, now)) {
    connected(now);
  } else if (phase_ != Phase::connecting) {
    phase_ = Phase::done;
  }
}

void Client::connected(Time now) {
  // Streams opened on a port's node are attached from the start.
  const std::string port_node = "kav" + std::to_string(unit_);
  if (node_ == port_node) st_.att = Att::port;
  if (kind_ == Kind::writer) {
    if (node_ == "kav") {
      queue_request(attach_request(static_cast<std::uint32_t>(unit_)), now);
      // Half of the clone writers send their frames through DLPI.
      unitdata_ = chance(rng_, 0.5);
      // Queued behind the attach without waiting for its answer. The order matters, as a bind on a
      // stream that is not yet attached is judged out of state.
      if (unitdata_) queue_request(bind_request(static_cast<std::uint32_t>(below(rng_, 256))), now);
    }
    // Of the four values, 0 loops back, 1 waits for a line clock, and 2 and 3 change nothing.
    const std::size_t mode = below(rng_, 4);
    // Loop the frames back inside the port, hold them for a clock that
    // never comes, or leave the mode as the storm made it.
    if (mode == 0) queue_request(setmode_request(next_id_++, pa::CLK_BAUD, pa::CLK_BAUD, pa::CONN_LOOPBACK, 64000), now);
    if (mode == 1) queue_request(setmode_request(next_id_++, pa::CLK_LINE, pa::CLK_LINE, 0, 9600), now);
  }
}

// Asks for POLLOUT just when there is something to write; otherwise a writable socket would wake
// the poll loop over and over. A talk's pauses and the deadlines are not visible here, so step()
// must also be called as time passes.
short Client::events() const {
  if (!fd_) return 0;
  short e = POLLIN;
  if (!outq_.empty() || (kind_ == Kind::writer && owed_.empty() && frames_left_ > 0)) e |= POLLOUT;
  return e;
}

void Client::finish() {
  // A writer that has written every frame counts as closed with frames queued, since nothing tells
  // it whether the card took them. One that lost patience still has frames left and was counted by
  // step_writer(), so neither counts twice.
  if (kind_ == Kind::writer && fd_ && frames_left_ == 0) ++tally_.queued_closes;
  if (counted_) gauge_.down();
  // Cleared along with the descriptor, so calling finish() again, as abandon() may, does not lower
  // the gauge a second time.
  counted_ = false;
  fd_.reset();
  outq_.clear();
  owed_.clear();
  phase_ = Phase::done;
}

void Client::queue_request(Request r, Time now) {
  if (r.expect) {
    // The wait restarts only when nothing was owed before. Otherwise a steady flow of new requests
    // would keep putting off the timeout of the oldest one.
    if (owed_.empty()) last_progress_ = now;
    owed_.push_back(*r.expect);
    ++tally_.requests;
  } else {
    ++tally_.ignored;
  }
  queue(std::move(r.pkt));
}

// False means either no room or a failed send that ended the round; callers tell them apart by
// fd_. A record stays at the front until it is sent whole.
bool Client::flush() {
  while (!outq_.empty()) {
    const Bytes& p = outq_.front();
    const ssize_t n = ::send(fd_.get(), p.data(), p.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) return false;
      // A stream the driver is about to drop may already be gone.
      if (phase_ != Phase::dropping) tally_.fault(where() + "send: " + std::strerror(errno));
      finish();
      return false;
    }
    outq_.pop_front();
  }
  return true;
}

void Client::receive(Time now) {
  // One byte more than the largest record, so that an over-long one shows as too long instead of
  // being cut to a legal size. Clients on the same thread share the buffer, so its contents count
  // only until handle() returns.
  static thread_local Bytes buf(wire::MAX_RECORD + 1);
  while (fd_) {
    const ssize_t n = ::recv(fd_.get(), buf.data(), buf.size(), MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) {
      // The driver closing the stream is the wanted outcome here, after a malformed record; in
      // other phases it is a fault.
      if (phase_ == Phase::dropping) {
        ++tally_.drops;
      } else if (kind_ != Kind::ctl) {
        tally_.fault(where() + "the driver closed the stream unasked" + (n < 0 ? std::string(": ") + std::strerror(errno) : ""));
      } else if (ctl_style_ == 0) {
        tally_.fault(where() + "'" + ctl_command_ + "' got no answer");
      }
      finish();
      return;
    }
    handle(buf.data(), static_cast<std::size_t>(n), now);
  }
}

void Client::handle(const std::uint8_t* pkt, std::size_t n, Time now) {
  if (kind_ == Kind::ctl) {
    const char status = static_cast<char>(pkt[0]);
    if ((status == '0') != ctl_ok_ || (status != '0' && status != '1'))
      tally_.fault(where() + "'" + ctl_command_ + "' answered " + std::string(reinterpret_cast<const char*>(pkt), n));
    else
      ++tally_.ctl_answers;
    finish();
    return;
  }
  const auto r = wire::decode({pkt, n});
  if (!r) {
    tally_.fault(where() + "malformed record of " + std::to_string(n) + " bytes from the driver");
    finish();
    return;
  }
  if (r->h.type == wire::HANGUP) {
    ++tally_.hangups;
    // The round is not ended here: receive() reads on, so a record that wrongly follows the
    // hang-up is still caught. step() then finishes the round, and answers still owed are not held
    // against the driver.
    hung_ = true;
    return;
  }
  if (hung_) {
    tally_.fault(where() + "a record after the hang-up");
    return;
  }
  // Frames can arrive between a request and its answer, so they are sorted out before owed_ is
  // looked at.
  if (is_frame(*r)) {
    ++tally_.frames_received;
    return;
  }
  if (owed_.empty()) {
    tally_.fault(where() + "a record nobody asked for: type " + std::to_string(r->h.type));
    return;
  }
  // A right answer also moves st_ on, for instance to attached, and later answers are judged from
  // there. A wrong one leaves st_ as it was, but its entry is removed all the same to keep the
  // following answers paired.
  if (auto wrong = judge_answer(owed_.front(), *r, st_, setup_.ports)) {
    tally_.fault(where() + *wrong);
  } else {
    ++tally_.answers;
  }
  owed_.pop_front();
  last_progress_ = now;
}

void Client::step(short revents, Time now) {
  if (phase_ == Phase::done) return;
  if (phase_ == Phase::connecting) {
    if (now >= next_action_) {
      phase_ = Phase::working;
      if (connect_to(node_, now)) {
        connected(now);
      } else if (phase_ != Phase::connecting) {
        phase_ = Phase::done;
      }
    }
    return;
  }
  if (kind_ == Kind::ctl) return step_ctl(revents, now);
  if (revents & (POLLIN | POLLHUP | POLLERR)) receive(now);
  // receive() may have ended the round, and everything below needs an open stream.
  if (!fd_) return;
  if (hung_) {
    // A hung-up stream is served nothing more: the client gives up on it.
    finish();
    return;
  }
  if (!flush()) {
    if (fd_ && now - last_progress_ > ANSWER_WAIT && !owed_.empty()) {
      tally_.fault(where() + "the driver took no record for " + std::to_string(ANSWER_WAIT.count()) + " s");
      finish();
    }
    return;
  }
  // While dropping, the wait runs even with nothing owed, because the awaited event is the end of
  // the stream and not an answer.
  if ((!owed_.empty() || phase_ == Phase::dropping) && now - last_progress_ > ANSWER_WAIT) {
    tally_.fault(where() + (phase_ == Phase::dropping ? "a malformed record did not end the stream"
                                                       : std::to_string(owed_.size()) + " answers never came"));
    finish();
    return;
  }
  switch (kind_) {
    case Kind::talk:
      step_talk(now);
      break;
    case Kind::writer:
      step_writer(now);
      break;
    case Kind::idle:
      if (now >= deadline_) finish();
      break;
    case Kind::ctl:
      break;
  }
}

void Client::step_talk(Time now) {
  if (phase_ == Phase::dropping) return;
  // Requests wait for the pause to pass, for room in the window and for an empty queue. Ignored
  // records use up an action but no window, as no answer is owed for them.
  while (actions_left_ > 0 && now >= next_action_ && owed_.size() < window_ && outq_.empty()) {
    --actions_left_;
    if (chance(rng_, 0.1)) {
      queue_request(random_ignored(rng_), now);
    } else {
      queue_request(random_request(rng_, next_id_++, setup_.ports), now);
    }
    // Pauses 0 to 3 ms; anything above 0 ends this loop, since now does not advance within a step.
    if (chance(rng_, 0.3)) next_action_ = now + milliseconds(below(rng_, 4));
    if (!flush()) return;
  }
  if (actions_left_ == 0 && outq_.empty()) end_talk(now);
}

void Client::end_talk(Time now) {
  switch (ending_) {
    case Ending::clean:
      // With answers still owed the round stays open, and step_talk() comes back here on later
      // steps until the last one is in.
      if (owed_.empty()) finish();
      return;
    case Ending::abrupt:
      if (!owed_.empty()) ++tally_.abrupt;
      finish();
      return;
    case Ending::half: {
      // The first part of a request, then nothing more: the card sees a
      // short record and the end of the stream.
      const Request r = random_request(rng_, next_id_++, setup_.ports);
      // At least one byte and at least one short of the whole, so the record is neither empty nor
      // complete. It bypasses owed_, as no answer is awaited.
      const std::size_t part = 1 + below(rng_, r.pkt.size() - 1);
      ::send(fd_.get(), r.pkt.data(), part, MSG_NOSIGNAL | MSG_DONTWAIT);
      ++tally_.half_records;
      finish();
      return;
    }
    case Ending::malformed:
      ++tally_.malformed;
      // Changed before flush(), so that a send failing because the stream is already gone is not
      // taken for a fault.
      phase_ = Phase::dropping;
      last_progress_ = now;
      queue(random_malformed(rng_));
      flush();
      return;
  }
}

void Client::step_writer(Time now) {
  if (!owed_.empty()) return;  // the set-up is answered before any frame
  while (frames_left_ > 0) {
    // The low byte of the count: with 300 frames left it is 300 - 256 = 44.
    const auto fill = static_cast<std::uint8_t>(frames_left_);
    const Bytes f = unitdata_ ? unitdata_record(frame_len_, fill) : frame_record(frame_len_, fill);
    // Sent directly and not through outq_, so refused frames do not pile up here. The count goes
    // down only after a send, so the same frame is built again on the next step.
    const ssize_t n = ::send(fd_.get(), f.data(), f.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno != EAGAIN && errno != EINTR) {
        tally_.fault(where() + "frame send: " + std::strerror(errno));
        finish();
        return;
      }
      // No room: the card holds the frames back. Wait a while, then leave
      // them queued.
      if (now >= deadline_) {
        ++tally_.queued_closes;
        finish();
      }
      return;
    }
    ++tally_.frames_sent;
    --frames_left_;
  }
  // Every frame written: leave at once, or end halfway through one more.
  if (chance(rng_, 0.3)) {
    // The 8 extra bytes give the record some data even when the round's frame length is 0.
    const Bytes f = frame_record(frame_len_ + 8, 0x5a);
    ::send(fd_.get(), f.data(), 1 + below(rng_, f.size() - 1), MSG_NOSIGNAL | MSG_DONTWAIT);
    ++tally_.half_records;
  }
  finish();
}

// Sends the command as one record and takes one record back. It tries to send whatever revents
// says, so the first step after connecting can already deliver it.
void Client::step_ctl(short revents, Time now) {
  if (!ctl_sent_) {
    if (ctl_style_ == 2) return finish();  // connects and leaves without a word
    if (::send(fd_.get(), ctl_command_.data(), ctl_command_.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
      if (errno == EAGAIN) return;
      tally_.fault(where() + "send '" + ctl_command_ + "': " + std::strerror(errno));
      return finish();
    }
    ctl_sent_ = true;
    last_progress_ = now;
    if (ctl_style_ == 1) return finish();
  }
  if (revents & (POLLIN | POLLHUP | POLLERR)) {
    static thread_local std::vector<std::uint8_t> buf(1 << 16);
    const ssize_t n = ::recv(fd_.get(), buf.data(), buf.size(), MSG_DONTWAIT);
    // handle() judges the text and ends the round, so one answer is read per command.
    if (n > 0) return handle(buf.data(), static_cast<std::size_t>(n), now);
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      tally_.fault(where() + "'" + ctl_command_ + "' got no answer");
      return finish();
    }
  }
  if (now - last_progress_ > ANSWER_WAIT) {
    tally_.fault(where() + "'" + ctl_command_ + "' got no answer in time");
    finish();
  }
}

}  // namespace stress
