/// A private directory made with mkdtemp under $TMPDIR (else /tmp), removed
/// with everything in it at the end: kavd run's device directory, and the
/// scratch directories of the tests and benchmarks.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace kavd {

class PrivateDir {
 public:
  /// Makes prefix.XXXXXX; what names the directory in the error thrown
  /// ("cannot make WHAT PATH: reason").
  explicit PrivateDir(std::string_view prefix, std::string_view what = {}) {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/";
    tmpl.append(prefix).append(".XXXXXX");
    if (::mkdtemp(tmpl.data()) == nullptr) {
      const std::string named = what.empty() ? tmpl : std::string(what) + " " + tmpl;
      throw std::runtime_error("cannot make " + named + ": " + std::strerror(errno));
    }
    path_ = tmpl;
  }
  ~PrivateDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  PrivateDir(const PrivateDir&) = delete;
  PrivateDir& operator=(const PrivateDir&) = delete;
  const std::string& path() const { return path_; }
  /// path() + "/" + name.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace kavd
