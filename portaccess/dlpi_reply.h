/// The common first half of every acknowledgement reader: receive one reply
/// into the caller's buffer under the bounded wait and check its primitive.
#pragma once

#include <cstdint>

namespace portaccess {

/// What the wait left besides the bytes: control length and flags word.
struct dlreply_t {
  int len;
  int flags;
};

/// Receives (limit MAXDLBUF, no data part) into bufp with caller's name for
/// the wait's messages, then expecting(prim). Returns only for a reply of
/// at least 4 control bytes that carries prim.
dlreply_t dlreply(int fd, char* bufp, std::uint32_t prim, const char* caller);

}  // namespace portaccess
