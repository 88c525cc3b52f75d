/*
 * Maps a /dev/ path into the directory KAV_DEVDIR names, building it in the caller's buffer, so a
 * mapped result lasts only as long as room.
 */
#include "streams/device_path.h"

#include <cstdlib>
#include <cstring>

namespace streams {

const char* device_path(const char* path, std::span<char> room) {
  static constexpr char kDevPrefix[] = "/dev/";
  static constexpr std::size_t kDevPrefixLen = sizeof kDevPrefix - 1;
  const char* devdir = std::getenv("KAV_DEVDIR");
  if (devdir == nullptr || *devdir == '\0' || std::strncmp(path, kDevPrefix, kDevPrefixLen) != 0)
    return path;
  const char* const rest = path + kDevPrefixLen;
  const std::size_t dir_len = std::strlen(devdir), rest_len = std::strlen(rest);
  // The 1 is the slash, and >= keeps a byte for the terminator: lengths 4 and 3 need a room of 9.
  if (dir_len + 1 + rest_len >= room.size()) return nullptr;
  std::memcpy(room.data(), devdir, dir_len);
  room[dir_len] = '/';
  std::memcpy(room.data() + dir_len + 1, rest, rest_len + 1);
  return room.data();
}

}  // namespace streams
