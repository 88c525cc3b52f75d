// Hexadecimal dumps of damaged frames.
#include <cstdio>

#include "zeb_loop/zeb_loop.h"

namespace zeb_loop {

void printhex(const unsigned char* buffer, int length) {
  static constexpr char digits[] = "0123456789ABCDEF";
  for (int i = 0; i < length; ++i) {
    // The high half goes first, so 0x3A prints as 3A; unsigned bytes keep both indexes within 0 to
    // 15.
    std::putchar(digits[buffer[i] >> 4]);
    std::putchar(digits[buffer[i] & 0x0f]);
  }
}

void dump_frame(const Test& test, int n) {
  std::fputs("           ", stdout);
  // Bounded by n, since bytes past it in bigbuf may be left from an earlier frame.
  printhex(test.bigbuf, n);
  std::fputs("\nshould be ", stdout);
  printhex(test.packet, test.reclen);
  std::fputs("\n", stdout);
}

}  // namespace zeb_loop
