/// zeb_trace -w FILE: the capture file. It is created with its section
/// header, and each frame record adds its blocks with one write, so the
/// file holds whole blocks, readable as a capture, after every record.
#pragma once

#include <ctime>
#include <optional>

#include "kav/trace.h"
#include "zeb_trace/trace_capture.h"

namespace zeb_trace {

class CaptureFile {
 public:
  /// Creates (or empties) path and writes the section header; nullopt with
  /// errno set when that fails. path must outlive the file (a program
  /// argument does).
  static std::optional<CaptureFile> create(const char* path);

  CaptureFile(CaptureFile&& other) noexcept;
  CaptureFile& operator=(CaptureFile&&) = delete;
  CaptureFile(const CaptureFile&) = delete;
  CaptureFile& operator=(const CaptureFile&) = delete;
  ~CaptureFile();

  /// Adds record r, read at calendar time now (nothing for an event).
  /// False with errno set when the write failed; the file is then cut back
  /// to the blocks written before.
  bool add(const kav::trace_rec& r, std::time_t now);

  const char* path() const { return path_; }

 private:
  CaptureFile(int fd, const char* path) : fd_(fd), path_(path) {}
  bool append(const pcapng::Bytes& blocks);

  int fd_;
  const char* path_;
  long long size_ = 0;  ///< bytes of the whole blocks written
  TraceCapture capture_;
};

}  // namespace zeb_trace
