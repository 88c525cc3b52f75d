/*
 * Plays one random client against the card over non-blocking sockets. A step may first open a
 * stream, then picks one of those held and one weighted action, and usually ends by reading what
 * has come in. Requests are sent without waiting for their answers, which a later drain counts by
 * type only. A send that fails is neither retried nor counted, so the shared counters show what
 * really went out.
 */
#include "tests/stress/chaos_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <array>
#include <cstring>
#include <limits>

#include "portaccess/control.h"
#include "portaccess/scc_mode.h"

namespace stress {

namespace {

namespace wire = streams::wire;
namespace pa = portaccess;

// Returns an empty descriptor on failure, be it a path too long, no socket or no connection. As
// the socket is non-blocking, a listener with a full backlog makes connect fail at once instead of
// waiting.
kavd::UniqueFd connect_to(const std::string& path) {
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  if (path.size() >= sizeof sa.sun_path) return {};
  std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
  kavd::UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (fd && ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) fd.reset();
  return fd;
}

/// Sends without waiting; false when the socket is full or gone.
bool send_now(int fd, const Bytes& pkt) {
  // SOCK_SEQPACKET takes a record whole or not at all, so a false return leaves no half-sent
  // record in the stream.
  return ::send(fd, pkt.data(), pkt.size(), MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(pkt.size());
}

// Rates a mode is given: stopped, negative, tiny, usual, the card's edge,
// and far past anything a card has.
constexpr std::array<std::int32_t, 12> RATES = {
    0, -1, 1, 300, 9600, 64000, 2048000, 2457600, 4000000, 10000000, 100000000,
    std::numeric_limits<std::int32_t>::max()};

}  // namespace

// Only references to setup and counts are kept, so both must outlive the client.
ChaosClient::ChaosClient(const ChaosSetup& setup, ChaosCounts& counts, std::uint64_t seed)
    : setup_(setup), counts_(counts), rng_(seed) {}

int ChaosClient::random_unit() { return setup_.units[below(rng_, setup_.units.size())]; }

std::int32_t ChaosClient::random_rate() {
  // One rate in five is a raw random number cast to 32 bits, so it may be negative or far from the
  // table's values.
  if (chance(rng_, 0.2)) return static_cast<std::int32_t>(rng_());
  return RATES[below(rng_, RATES.size())];
}

void ChaosClient::open_stream() {
  // A port node (a data stream from the start), or the clone node attached
  // to a port, or left unattached.
  const bool clone = chance(rng_, 0.4);
  const int unit = random_unit();
  kavd::UniqueFd fd = connect_to(setup_.devdir + (clone ? "/kav" : "/kav" + std::to_string(unit)));
  if (!fd) return;
  ++counts_.opened;
  // One clone stream in five stays unattached. The bind follows without waiting for the attach's
  // answer, and is tried even if the attach could not be sent.
  if (clone && chance(rng_, 0.8)) {
    if (send_now(fd.get(), attach_request(static_cast<std::uint32_t>(unit)).pkt)) ++counts_.requests;
    if (chance(rng_, 0.4) && send_now(fd.get(), bind_request(static_cast<std::uint32_t>(below(rng_, 256))).pkt))
      ++counts_.requests;
  }
  streams_.push_back(std::move(fd));
}

void ChaosClient::set_random_mode(int fd) {
  // Clocks run from -1 to 6.
  const int txc = static_cast<int>(below(rng_, 8)) - 1;
  const int rxc = static_cast<int>(below(rng_, 8)) - 1;
  int config = static_cast<int>(below(rng_, 256));
  // Cleared after the draw, so both settings of echo use up the same random numbers here.
  if (!setup_.echo) config &= ~pa::CONN_ECHO;
  if (send_now(fd, setmode_request(next_id_++, txc, rxc, config, random_rate()).pkt)) ++counts_.modes;
}

void ChaosClient::send_burst(int fd) {
  const std::size_t n = 1 + below(rng_, 40);
  for (std::size_t i = 0; i < n; ++i) {
    // Mostly within the frame limits, now and then past them.
    const std::size_t len = chance(rng_, 0.05) ? below(rng_, 9000) : below(rng_, 300);
    const Bytes pkt = chance(rng_, 0.1) ? unitdata_record(len, static_cast<std::uint8_t>(rng_()))
                                        : frame_record(len, static_cast<std::uint8_t>(rng_()));
    // A full socket ends the burst early; waiting for room would hold up the step.
    if (!send_now(fd, pkt)) return;
    ++counts_.frames;
  }
}

std::string ChaosClient::random_attachment() {
  switch (below(rng_, 8)) {
    case 0:
      return "none";
    case 1:
    case 2:
      return "plug";
    case 3:
      return "modem:" + std::to_string(1 + below(rng_, 10000000));
    case 4:
      return "modem-loop:" + std::to_string(1 + below(rng_, 10000000));
    case 5: {
      // Drawn independently of the port the command is for, so a cable may name its own port as
      // the peer.
      const int peer = random_unit();
      return "cable:kav" + std::to_string(peer);
    }
    case 6:
      return "talker:" + std::to_string(1 + below(rng_, 200));
    default:
      return "sdlc:" + std::to_string(below(rng_, 256));
  }
}

void ChaosClient::control_command() {
  const std::string port = "kav" + std::to_string(random_unit());
  std::string command;
  switch (below(rng_, 5)) {
    case 0:
    case 1:
      command = "line " + port + " " + random_attachment();
      break;
    case 2: {
      static constexpr std::array<const char*, 6> FAULTS = {"crc", "abort", "overrun", "underrun", "corrupt",
                                                          "truncate"};
      command = "fault " + port;
      if (chance(rng_, 0.3)) {
        command += " off";
      } else {
        const std::size_t n = 1 + below(rng_, 3);
        // A drawn 5 reads as 0.5 and a drawn 37 as 0.37, so the rates stay below 1. The same fault
        // may be drawn twice in one command.
        for (std::size_t i = 0; i < n; ++i)
          command += std::string(" ") + FAULTS[below(rng_, FAULTS.size())] + "=0." + std::to_string(below(rng_, 100));
        if (chance(rng_, 0.5)) command += " seed=" + std::to_string(rng_() % 1000000);
      }
      break;
    }
    case 3:
      command = "hangup " + port + (chance(rng_, 0.5) ? " data" : "");
      break;
    default:
      command = "show";
  }
  // Each command has a connection of its own, closed on return. Unlike the sends on streams, this
  // one waits for its answer, up to a second.
  const kavd::UniqueFd fd = connect_to(setup_.devdir + "/kavd.ctl");
  if (!fd || !send_now(fd.get(), Bytes(command.begin(), command.end()))) return;
  pollfd p{fd.get(), POLLIN, 0};
  if (::poll(&p, 1, 1000) != 1) return;
  char buf[4096];
  // The text is not looked at, so a refusal counts as an answer too.
  if (::recv(fd.get(), buf, sizeof buf, 0) <= 0) return;
  ++counts_.ctl;
  if (command.starts_with("hangup")) ++counts_.hangups;
}

void ChaosClient::drain(int fd) {
  // One buffer per thread, with nothing kept in it between calls. The extra byte lets a record
  // over the limit show its excess length instead of being cut to a permitted size.
  static thread_local Bytes buf(wire::MAX_RECORD + 1);
  // The bound keeps a stream that fills as fast as it is read from holding the client here.
  for (int i = 0; i < 64; ++i) {
    const ssize_t n = ::recv(fd, buf.data(), buf.size(), MSG_DONTWAIT);
    // Nothing waiting, an error and the end of the stream all stop the loop alike; a stream the
    // card has ended stays in streams_ until a step erases it.
    if (n <= 0) return;
    const auto h = wire::check({buf.data(), static_cast<std::size_t>(n)});
    if (!h) continue;
    if (h->type == wire::IOCACK) ++counts_.acks;
    if (h->type == wire::IOCNAK) ++counts_.naks;
    if (h->type == wire::MSG) ++counts_.received;
    if (h->type == wire::HANGUP) ++counts_.hung_up;
  }
}

void ChaosClient::step() {
  if (streams_.size() < static_cast<std::size_t>(setup_.streams) && (streams_.empty() || chance(rng_, 0.3)))
    open_stream();
  // Opening may have failed, and the draw below needs at least one stream.
  if (streams_.empty()) return;
  // The index also settles who reads: places 0, 3, 6 and so on are not drained. Erasing a stream
  // moves the later ones down, so a reader can turn into a non-reader.
  const std::size_t i = below(rng_, streams_.size());
  const int fd = streams_[i].get();
  // Cumulative bounds out of 100: a 60 falls in 55 to 69 and sends a request. From 92 up no action
  // is taken and the step goes straight to the reading.
  const std::size_t what = below(rng_, 100);
  if (what < 25) {
    set_random_mode(fd);
  } else if (what < 55) {
    send_burst(fd);
  } else if (what < 70) {
    const Request r = random_request(rng_, next_id_++, Ports{setup_.units, setup_.units});
    // Its modes have random flags: echo among them, unless that is left out.
    const bool mode = r.expect && r.expect->ioctl && r.expect->cmd == pa::S_IOCSETMODE;
    if ((setup_.echo || !mode) && send_now(fd, r.pkt)) ++counts_.requests;
  } else if (what < 75) {
    if (send_now(fd, random_malformed(rng_))) ++counts_.malformed;
  } else if (what < 85) {
    control_command();
  } else if (what < 92) {
    // An abrupt close, answers outstanding or not.
    streams_.erase(streams_.begin() + static_cast<std::ptrdiff_t>(i));
    ++counts_.closed;
    // fd was closed by the erase, and its number may already belong to another descriptor of this
    // process, so it must not be drained.
    return;
  }
  // Some streams read what comes, others never do.
  if (i % 3 != 0) drain(fd);
}

}  // namespace stress
