/// Reading the fields of a received DLPI control part without going past it.
/// A control part is ctl_len bytes (a negative length counts as none); a
/// field that does not lie wholly inside reads as 0, and an address is
/// shown only for those of its claimed bytes that lie inside.
#pragma once

#include <cstddef>
#include <cstdint>

namespace portaccess {

/// The 32-bit word at byte offset off (offsetof the field in its record),
/// or 0 when it is not wholly received.
std::uint32_t dlword(const void* dlp, int ctl_len, std::size_t off);
/// The 16-bit field at byte offset off, or 0 when it is not wholly received.
std::uint16_t dlhalf(const void* dlp, int ctl_len, std::size_t off);
/// The primitive every record starts with, or 0 when not wholly received.
std::uint32_t dlprimitive(const void* dlp, int ctl_len);
/// Address text (see addrtostring) of the bytes whose offset is in the word
/// at off_field and whose length is in the word at len_field, cut to the
/// bytes that lie inside the control part (possibly none). text holds
/// ADDR_TEXT_MAX characters.
void dladdrtext(const void* dlp, int ctl_len, std::size_t off_field, std::size_t len_field,
                char* text);

}  // namespace portaccess
