/*
 * Reads decimal, octal or 0x-prefixed hexadecimal text into an int, giving -1 when it can't.
 */
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "zeb_init/zeb_init.h"

namespace zeb_init {

int argtoint(const char* text) {
  errno = 0;
  const long v = std::strtol(text, nullptr, 0);
  if (errno != 0 || v < INT_MIN || v > INT_MAX) return -1;
  if (v == 0 && text[0] != '0') return -1;
  return static_cast<int>(v);
}

}  // namespace zeb_init
