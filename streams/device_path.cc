#include "streams/device_path.h"

#include <cstdlib>
#include <cstring>

namespace streams {

std::string device_path(const char* path) {
  static constexpr char kDevPrefix[] = "/dev/";
  static constexpr std::size_t kDevPrefixLen = sizeof kDevPrefix - 1;
  const char* devdir = std::getenv("KAV_DEVDIR");
  if (devdir == nullptr || *devdir == '\0' || std::strncmp(path, kDevPrefix, kDevPrefixLen) != 0)
    return path;
  std::string mapped = devdir;
  mapped += '/';
  mapped += path + kDevPrefixLen;
  return mapped;
}

}  // namespace streams
