/// The driver's end of a stream for the stream layer's own tests: a plain
/// listening SEQPACKET socket and the connections it accepts, so a test
/// decides every record and every pause (including not reading at all).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "streams/stream.h"
#include "tests/support/driver_fixture.h"
#include "tests/support/temp_dir.h"

namespace streamtest {

using testsupport::Bytes;
using testsupport::FixtureConn;
using streams::wire::Record;

/// A listening device node; removed with the object.
class Listener {
 public:
  explicit Listener(std::string path);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  /// The next connection, as the driver's end; throws after 5 s without one.
  std::unique_ptr<FixtureConn> accept();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_;
};

/// The next record the layer sent on conn, or nullopt when none comes within
/// timeout_ms or the layer closed its end.
std::optional<Record> recv_record(FixtureConn& conn, int timeout_ms = 5000);
/// Bytes of a text, without its terminating zero.
Bytes bytes(const std::string& s);
/// The bytes a part descriptor holds (len bytes of buf; empty for len <= 0).
std::string text(const streams::strbuf& sb);
/// The records' payload as text.
std::string text(const Bytes& b);
/// How the call texts below give a failure with errno e: "error e".
std::string error_text(int e);
/// What one read of up to 32 bytes gave, as text: the frame, or "error N".
std::string read_text(int fd);
/// What an I_STR request (command 0x7a01, no data) with a time limit of
/// `seconds` gave: its result, or "error N".
std::string request_text(int fd, int seconds);

/// A case's description as a test name: letters and digits, "_" for the rest.
std::string test_name(const char* description);

/// A stream opened on a fresh node, with the driver's end of it.
class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override { open_stream(O_RDWR); }
  void TearDown() override;
  /// (Re)opens the stream with the given flags and accepts it.
  void open_stream(int flags);

  testsupport::TempDir dir;
  std::unique_ptr<Listener> node;
  int fd = -1;
  std::unique_ptr<FixtureConn> peer;
};

}  // namespace streamtest
