/*
 * Speaks the simulator's wire protocol over a Unix socket, one record per packet, and checks the
 * replies field by field. Requests are encoded and leave through send_raw; replies come back
 * through recv, which waits with a timeout and decodes. Requests and replies on a stream are
 * paired by order alone, so a test must read each expected record before it starts the next
 * exchange. The expect functions compare a reply with bytes built by the small helpers here.
 */
#include "tests/kavd/raw_stream.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "portaccess/dlpi.h"

namespace kavdtest {

namespace wire = streams::wire;

RawStream::RawStream(const std::string& path) {
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  // Copying one byte less than the array keeps the final zero of the cleared address as
  // terminator.
  std::strncpy(sa.sun_path, path.c_str(), sizeof sa.sun_path - 1);
  fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    // A non-fatal failure, since gtest's fatal assertions cannot be used in a constructor. The
    // text is built before close can change errno.
    ADD_FAILURE() << "connect " << path << ": " << std::strerror(errno);
    ::close(fd_);
    // Keeps the destructor from closing the descriptor a second time.
    fd_ = -1;
  }
}

RawStream::~RawStream() {
  if (fd_ >= 0) ::close(fd_);
}

void RawStream::send_raw(const Bytes& pkt) {
  // MSG_NOSIGNAL turns a write to a closed stream into a test failure instead of a SIGPIPE that
  // ends the program. The assertion leaves only this function; the caller goes on.
  ASSERT_EQ(::send(fd_, pkt.data(), pkt.size(), MSG_NOSIGNAL), static_cast<ssize_t>(pkt.size()))
      << std::strerror(errno);
}

void RawStream::send_msg(int priority, std::optional<Bytes> ctl, std::optional<Bytes> data) {
  // A length of -1 marks a part that is left out, which differs from an empty part of length 0: 8
  // control bytes without data give 8 and -1.
  const Header h{wire::MSG, priority, ctl ? static_cast<std::int32_t>(ctl->size()) : -1,
                 data ? static_cast<std::int32_t>(data->size()) : -1, 0};
  send_raw(wire::encode(h, ctl ? std::span<const std::uint8_t>(*ctl) : std::span<const std::uint8_t>{},
                        data ? std::span<const std::uint8_t>(*data) : std::span<const std::uint8_t>{}));
}

void RawStream::send_ioctl(std::int32_t id, std::int32_t cmd, const Bytes& data) {
  send_raw(wire::encode(Header{wire::IOCTL, id, cmd, -1, static_cast<std::int32_t>(data.size())}, data));
}

std::optional<Record> RawStream::recv(int timeout_ms) {
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, timeout_ms) <= 0) return std::nullopt;
  // One byte more than the largest record, so an oversized packet is not cut down to a length that
  // looks legal.
  Bytes buf(wire::MAX_RECORD + 1);
  const ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
  if (n <= 0) return std::nullopt;
  auto r = wire::decode({buf.data(), static_cast<std::size_t>(n)});
  EXPECT_TRUE(r.has_value()) << "the driver sent a malformed record";
  return r;
}

// A record still waiting makes this false and is consumed, so read the expected replies first.
bool RawStream::closed_by_driver(int timeout_ms) {
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, timeout_ms) <= 0) return false;
  char b[64];
  return ::recv(fd_, b, sizeof b, MSG_DONTWAIT) == 0;
}

std::optional<Record> RawStream::ioctl(std::int32_t cmd, const Bytes& data) {
  const std::int32_t id = next_id_++;
  send_ioctl(id, cmd, data);
  // Takes the very next record and does not search for the id; an unread earlier message fails the
  // check below but is still returned.
  auto r = recv();
  if (r) {
    EXPECT_EQ(r->h.w1, id) << "answer to another request";
  }
  return r;
}

std::optional<Record> RawStream::attach(std::uint32_t ppa) {
  send_msg(0, testsupport::words({DL_ATTACH_REQ, ppa}));
  return recv();
}

SimInDir::SimInDir(std::vector<int> cards) {
  kavd::Options o;
  o.devdir = dir_.path();
  o.cards = std::move(cards);
  // sim_ is declared after dir_, so it is destroyed first, while its directory still exists.
  sim_ = std::make_unique<kavd::BackgroundSimulator>(o);
}

SimInDir::SimInDir(kavd::Options opts) {
  opts.devdir = dir_.path();
  sim_ = std::make_unique<kavd::BackgroundSimulator>(opts);
}

// The casts keep the low eight bits: iflags -4 becomes the bit pattern 0xfc, and config 0x85 stays
// positive because that field is unsigned.
portaccess::scc_mode mode(int txc, int rxc, int iflags, int config, std::int32_t baud, std::int32_t retval) {
  portaccess::scc_mode m{};
  m.sm_txc = static_cast<std::int8_t>(txc);
  m.sm_rxc = static_cast<std::int8_t>(rxc);
  m.sm_iflags = static_cast<std::int8_t>(iflags);
  m.sm_config = static_cast<std::uint8_t>(config);
  m.sm_baud = baud;
  m.sm_retval = retval;
  return m;
}

Bytes int32_bytes(std::int32_t v) { return testsupport::bytes_of(v); }

Bytes ok_ack(std::uint32_t prim) { return testsupport::words({DL_OK_ACK, prim}); }

Bytes error_ack(std::uint32_t prim, std::uint32_t dl_errno) {
  // The last word is the DLPI system error number; 0 means a refusal that reports none.
  return testsupport::words({DL_ERROR_ACK, prim, dl_errno, 0});
}

void expect_pcproto(const std::optional<Record>& r, const Bytes& ctl) {
  ASSERT_TRUE(r.has_value()) << "no reply";
  EXPECT_EQ(r->h.type, wire::MSG);
  EXPECT_EQ(r->h.w1, 1) << "not high priority";
  EXPECT_EQ(r->h.w2, static_cast<std::int32_t>(ctl.size()));
  EXPECT_EQ(r->h.w3, -1) << "a data part";
  EXPECT_EQ(r->h.w4, 0);
  EXPECT_EQ(r->payload, ctl);
}

// Leaves w1, the request id, unchecked because RawStream::ioctl has already compared it.
void expect_answer(const std::optional<Record>& r, std::uint32_t type, std::int32_t w2, const Bytes& data) {
  ASSERT_TRUE(r.has_value()) << "no answer";
  EXPECT_EQ(r->h.type, type);
  EXPECT_EQ(r->h.w2, w2);
  EXPECT_EQ(r->h.w3, static_cast<std::int32_t>(data.size()));
  EXPECT_EQ(r->h.w4, 0);
  EXPECT_EQ(r->payload, data);
}

}  // namespace kavdtest
