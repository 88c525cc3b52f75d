/*
 * Writes trace records to a pcapng file that holds only whole blocks between successful calls.
 * Creation writes the section header, then each added record is turned into blocks and appended.
 */
#include "zeb_trace/capture_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace zeb_trace {

std::optional<CaptureFile> CaptureFile::create(const char* path) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::nullopt;
  CaptureFile f(fd, path);
  // On failure f's destructor closes the descriptor and keeps errno for the caller; the file stays
  // on disk.
  if (!f.append(pcapng::section_header("zeb_trace"))) return std::nullopt;
  return f;
}

CaptureFile::CaptureFile(CaptureFile&& other) noexcept
    : fd_(other.fd_), path_(other.path_), size_(other.size_),
      capture_(std::move(other.capture_)) {
  // Leaves one owner, so the moved-from destructor closes nothing.
  other.fd_ = -1;
}

CaptureFile::~CaptureFile() {
  if (fd_ >= 0) {
    const int e = errno;
    ::close(fd_);
    errno = e;
  }
}

bool CaptureFile::add(const kav::trace_rec& r, std::time_t now) {
  const pcapng::Bytes blocks = capture_blocks(capture_, r, now);
  // A record that yields no blocks counts as success.
  return blocks.empty() || append(blocks);
}

bool CaptureFile::append(const pcapng::Bytes& blocks) {
  std::size_t done = 0;
  while (done < blocks.size()) {
    const ssize_t n = ::write(fd_, blocks.data() + done, blocks.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A reader must never meet half a block: the file goes back to the
      // last whole one.
      const int e = n < 0 ? errno : ENOSPC;
      // Truncating does not move the offset; without the seek, the next write would leave a gap of
      // zeros.
      if (::ftruncate(fd_, size_) == 0) ::lseek(fd_, size_, SEEK_SET);
      errno = e;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  size_ += static_cast<long long>(blocks.size());
  return true;
}

}  // namespace zeb_trace
