/// A plain blocking stream to one node of the card, for asking it one
/// request at a time and reading the one answer, as a calm client does
/// once the storm is over.
#pragma once

#include <optional>
#include <string>

#include "kavd/unique_fd.h"
#include "streams/wire.h"
#include "tests/stress/storm_requests.h"

namespace stress {

class ProbeStream {
 public:
  /// Connects to the node at path; connected() tells whether it could.
  explicit ProbeStream(const std::string& path);
  bool connected() const { return static_cast<bool>(fd_); }
  int fd() const { return fd_.get(); }
  /// Sends pkt and waits for nothing; false when it could not be sent.
  bool send(const Bytes& pkt);
  /// Sends pkt and returns the next record; nullopt when none came within
  /// five seconds, the stream ended or the record was malformed.
  std::optional<streams::wire::Record> ask(const Bytes& pkt);

 private:
  kavd::UniqueFd fd_;
};

}  // namespace stress
