/// Test support for the simulator: a raw transport connection to one of its
/// nodes (records sent and received exactly as on the wire, no stream
/// layer in between) and a fixture serving a simulator in a fresh directory.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kavd/simulator.h"
#include "portaccess/scc_mode.h"
#include "streams/wire.h"
#include "tests/support/driver_fixture.h"
#include "tests/support/temp_dir.h"

namespace kavdtest {

using testsupport::Bytes;
using streams::wire::Header;
using streams::wire::Record;

class RawStream {
 public:
  /// Connects to the socket at path; fails the test (and leaves the stream
  /// closed) when that is not possible.
  explicit RawStream(const std::string& path);
  ~RawStream();
  RawStream(const RawStream&) = delete;
  RawStream& operator=(const RawStream&) = delete;

  int fd() const { return fd_; }
  bool connected() const { return fd_ >= 0; }
  /// Sends one packet as it stands.
  void send_raw(const Bytes& pkt);
  /// Sends a MSG; nullopt leaves a part out.
  void send_msg(int priority, std::optional<Bytes> ctl, std::optional<Bytes> data = std::nullopt);
  /// Sends an IOCTL with the given id.
  void send_ioctl(std::int32_t id, std::int32_t cmd, const Bytes& data);
  /// The next record, nullopt when none comes within timeout_ms or the
  /// driver closed the stream.
  std::optional<Record> recv(int timeout_ms = 5000);
  /// True when the driver closes the stream within timeout_ms.
  bool closed_by_driver(int timeout_ms = 5000);

  /// Sends an IOCTL with a fresh id and returns its answer (checked to
  /// carry the same id); nullopt when none came.
  std::optional<Record> ioctl(std::int32_t cmd, const Bytes& data);
  /// Sends DL_ATTACH_REQ for ppa and returns the reply.
  std::optional<Record> attach(std::uint32_t ppa);

 private:
  int fd_ = -1;
  std::int32_t next_id_ = 1;
};

/// A simulator serving in a private directory for the life of the fixture.
class SimInDir {
 public:
  explicit SimInDir(std::vector<int> cards = {0});
  /// Serves opts, its devdir replaced by the fixture's directory.
  explicit SimInDir(kavd::Options opts);
  std::string node(const std::string& name) const { return dir_ / name; }
  const std::string& dir() const { return dir_.path(); }

 private:
  testsupport::TempDir dir_;
  std::unique_ptr<kavd::BackgroundSimulator> sim_;
};

/// Reads a plain record from a payload that must be exactly its size.
template <typename T>
T record_from(const Bytes& b) {
  T v{};
  if (b.size() == sizeof(T)) std::memcpy(&v, b.data(), sizeof(T));
  return v;
}

/// A mode record from its fields.
portaccess::scc_mode mode(int txc, int rxc, int iflags, int config, std::int32_t baud,
                          std::int32_t retval = 0);
/// The record bytes of an int32.
Bytes int32_bytes(std::int32_t v);

/// The bytes of a high-priority DL_OK_ACK acknowledging prim.
Bytes ok_ack(std::uint32_t prim);
/// The bytes of a DL_ERROR_ACK.
Bytes error_ack(std::uint32_t prim, std::uint32_t dl_errno);
/// Checks that r is a high-priority MSG with control part ctl and no data.
void expect_pcproto(const std::optional<Record>& r, const Bytes& ctl);
/// Checks that r is an answer of the given type, w2 and payload.
void expect_answer(const std::optional<Record>& r, std::uint32_t type, std::int32_t w2,
                   const Bytes& data);

}  // namespace kavdtest
