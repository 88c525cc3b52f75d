// Bounded reads of a received control part: the driver's offsets and lengths
// are trusted only as far as the bytes that actually arrived.
#include "portaccess/dlpi_fields.h"

#include <cstring>

#include "portaccess/dlpi.h"
#include "portaccess/dlpi_print.h"

namespace portaccess {

namespace {

/// Bytes received, as an unsigned count.
std::uint64_t received(int ctl_len) { return ctl_len < 0 ? 0 : static_cast<std::uint64_t>(ctl_len); }

/// True when [off, off + n) lies inside the control part.
bool inside(int ctl_len, std::uint64_t off, std::uint64_t n) { return off + n <= received(ctl_len); }

}  // namespace

std::uint32_t dlword(const void* dlp, int ctl_len, std::size_t off) {
  std::uint32_t w = 0;
  if (inside(ctl_len, off, sizeof w)) std::memcpy(&w, static_cast<const char*>(dlp) + off, sizeof w);
  return w;
}

std::uint16_t dlhalf(const void* dlp, int ctl_len, std::size_t off) {
  std::uint16_t h = 0;
  if (inside(ctl_len, off, sizeof h)) std::memcpy(&h, static_cast<const char*>(dlp) + off, sizeof h);
  return h;
}

std::uint32_t dlprimitive(const void* dlp, int ctl_len) {
  return dlword(dlp, ctl_len, offsetof(dl_ok_ack_t, dl_primitive));
}

void dladdrtext(const void* dlp, int ctl_len, std::size_t off_field, std::size_t len_field,
                char* text) {
  const std::uint64_t off = dlword(dlp, ctl_len, off_field);
  const std::uint64_t len = dlword(dlp, ctl_len, len_field);
  const std::uint64_t end = received(ctl_len);
  std::uint64_t shown = 0;
  if (off < end) shown = (len < end - off) ? len : end - off;
  addrtostring(static_cast<const unsigned char*>(dlp) + (shown ? off : 0),
               static_cast<std::uint32_t>(shown), text);
}

}  // namespace portaccess
