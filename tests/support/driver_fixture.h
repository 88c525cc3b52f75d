/// A scripted driver for tests: it creates transport device nodes in a
/// directory, accepts streams, logs every record it receives and answers as
/// the test's handler decides: the way to produce replies and failures the
/// simulator never gives.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "streams/wire.h"

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;
using streams::wire::Record;

/// The bytes of a plain record (scc_mode, port_stats, a DLPI record...).
template <typename T>
Bytes bytes_of(const T& v) {
  Bytes b(sizeof(T));
  std::memcpy(b.data(), &v, sizeof(T));
  return b;
}
/// 32-bit words in host order, as DLPI control parts are laid out.
Bytes words(std::initializer_list<std::uint32_t> w);

/// One accepted stream.
class FixtureConn {
 public:
  FixtureConn(int fd, int id, std::string node) : fd_(fd), id_(id), node_(std::move(node)) {}
  ~FixtureConn();
  int id() const { return id_; }
  const std::string& node() const { return node_; }

  /// priority 1 is high priority. nullopt leaves a part out (-1).
  void send_msg(int priority, std::optional<Bytes> ctl, std::optional<Bytes> data = std::nullopt);
  void send_iocack(std::int32_t id, std::int32_t ret, const Bytes& data = {});
  void send_iocnak(std::int32_t id, std::int32_t error, const Bytes& data = {});
  void send_hangup();
  void send_raw(const Bytes& pkt);
  /// Closes the stream from the driver's side.
  void close();
  bool closed() const { return fd_ < 0; }
  int fd() const { return fd_; }

 private:
  int fd_;
  int id_;
  std::string node_;
};

struct LoggedRecord {
  int conn;
  std::string node;
  Record rec;
};

class DriverFixture {
 public:
  using Handler = std::function<void(FixtureConn&, const Record&)>;
  /// Listens on devdir/<node> for each node name and serves on a thread.
  DriverFixture(std::string devdir, const std::vector<std::string>& nodes = {"kav"});
  ~DriverFixture();
  DriverFixture(const DriverFixture&) = delete;
  DriverFixture& operator=(const DriverFixture&) = delete;

  /// Called on the fixture's thread for every record received.
  void set_handler(Handler h);
  /// Called on the fixture's thread when a stream is accepted, before any
  /// record of it is read: the moment to send what the driver says unasked.
  void set_accept_handler(std::function<void(FixtureConn&)> h);
  /// Every record received so far, in arrival order.
  std::vector<LoggedRecord> log() const;
  /// Number of streams accepted so far.
  int accepted() const;

 private:
  void serve();

  std::string devdir_;
  std::vector<std::pair<std::string, int>> listeners_;
  int wake_[2] = {-1, -1};
  mutable std::mutex mu_;
  Handler handler_;
  std::function<void(FixtureConn&)> accept_handler_;
  std::vector<LoggedRecord> log_;
  int accepted_ = 0;
  std::thread thread_;
};

/// How the scripted port answers one control request.
struct IoctlAnswer {
  bool ok = true;         ///< IOCACK, else IOCNAK
  std::int32_t ret = 0;   ///< IOCACK's return value
  std::int32_t error = 0; ///< IOCNAK's errno
  Bytes data;             ///< returned bytes
  bool silent = false;    ///< never answer
};

/// A ready-made handler: a DL_ATTACH_REQ gets `attach` (default: a
/// high-priority DL_OK_ACK); an IOCTL gets the answer listed for its command
/// (default: IOCNAK EINVAL). Answers may be changed between runs.
class ScriptedPort {
 public:
  std::function<void(FixtureConn&, const Record&)> attach;
  std::map<int, IoctlAnswer> ioctl;
  /// Called for any other MSG; default: ignored.
  std::function<void(FixtureConn&, const Record&)> other;

  ScriptedPort();
  DriverFixture::Handler handler();
};

}  // namespace testsupport
