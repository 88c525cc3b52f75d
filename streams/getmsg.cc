// getmsg: the next message, or the rest of one, into the caller's parts.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "streams/stream.h"
#include "streams/stream_io.h"

namespace streams {

namespace {

// The message getmsg takes: first in line, or with RS_HIPRI asked the first
// high-priority one; null when none waits.
Message* pick(Stream& s, bool hipri_only, MessageQueue*& from) {
  from = nullptr;
  if (s.has_partial && (s.partial.hipri || !hipri_only)) return &s.partial;
  if (!s.hipri.empty()) {
    from = &s.hipri;
    return &s.hipri.front();
  }
  if (hipri_only || s.ordinary.empty()) return nullptr;
  from = &s.ordinary;
  return &s.ordinary.front();
}

// Delivers one part into sb; returns `more` when some of it stays behind.
int deliver(bool& present, std::uint32_t& pos, std::uint32_t end, const std::uint8_t* bytes,
            strbuf* sb, int more) {
  if (!present) {
    if (sb != nullptr) sb->len = -1;
    return 0;
  }
  if (sb == nullptr || sb->maxlen < 0) return more;  // not asked for: it stays
  const std::uint32_t n = std::min(end - pos, static_cast<std::uint32_t>(sb->maxlen));
  if (n > 0) std::memcpy(sb->buf, bytes + pos, n);
  sb->len = static_cast<int>(n);
  pos += n;
  if (pos < end) return more;
  present = false;
  return 0;
}

}  // namespace

int getmsg(int fd, strbuf* ctlptr, strbuf* dataptr, int* flagsp) {
  const LayerCall in_layer;
  const auto s = table_find(fd);
  if (!s) {
    errno = not_stream_error(fd);
    return -1;
  }
  if (flagsp == nullptr || (*flagsp != 0 && *flagsp != RS_HIPRI)) {
    errno = EINVAL;
    return -1;
  }
  const bool hipri_only = *flagsp == RS_HIPRI;

  Lock lk(s->mu);
  bool looked = false;
  for (;;) {
    look_behind(*s, looked);
    MessageQueue* from = nullptr;
    if (Message* m = pick(*s, hipri_only, from)) {
      const int result =
          deliver(m->has_ctl, m->ctl_pos, m->ctl_end, m->bytes.data(), ctlptr, MORECTL) |
          deliver(m->has_data, m->data_pos, m->data_end, m->bytes.data(), dataptr, MOREDATA);
      *flagsp = m->hipri ? RS_HIPRI : 0;
      if (from == nullptr) {
        if (result == 0) s->has_partial = false;
      } else if (result == 0) {
        from->pop_front();
      } else if (!s->has_partial) {
        // What stays behind is the rest of this message, for the next getmsg.
        std::swap(s->partial, *m);
        s->has_partial = true;
        from->pop_front();
      }
      // Else a high-priority message asked for past the rest of an ordinary
      // one: its own rest stays at the head of the high-priority queue.
      return result;
    }
    if (s->hung) {
      if (ctlptr != nullptr) ctlptr->len = 0;
      if (dataptr != nullptr) dataptr->len = 0;
      *flagsp = 0;
      return 0;
    }
    if (const int e = take_more(*s, lk, looked); e != 0) {
      errno = e;
      return -1;
    }
  }
}

}  // namespace streams
