/// The socket side of a stream: taking the driver's records into the
/// stream's queues, waiting for more, and sending one record. All of them
/// are called with the stream's mutex held through `lk` (or, for
/// take_waiting, held by the caller); waits release it while they block.
///
/// The layer looks at the socket only when a call cannot be answered from
/// what the stream already holds, and then takes everything the socket has.
#pragma once

#include <poll.h>

#include <cstdint>
#include <span>

#include "streams/deadline.h"
#include "streams/stream_table.h"
#include "streams/wire.h"

namespace streams {

/// True once every input event of want is ready from the stream's queues
/// (never for want 0).
inline bool queues_answer(const Stream& s, short want) {
  if (want == 0) return false;
  if ((want & POLLIN) && !ordinary_waiting(s)) return false;
  if ((want & POLLPRI) && !hipri_waiting(s)) return false;
  return true;
}

/// take_waiting past its first checks: the receives themselves.
void receive_waiting(Stream& s, short want, bool readable);

/// Takes the records the socket holds, without blocking: MSGs join their
/// queue, the answer an I_STR request awaits is kept for it, other answers
/// are dropped. A HANGUP record, the driver closing its end, a socket error
/// or a malformed record hang the stream up; nothing more is read after.
/// With want 0 it takes everything; with input events in want (POLLIN,
/// POLLPRI) it stops once the queues make all of them ready. A look on its
/// own receives the first record alone (a look mostly finds none), the
/// rest a batch per call; after a system poll that saw input (`readable`)
/// it receives in batches from the first, so no receive comes back empty
/// unless the socket emptied in between. Does nothing while another thread
/// is receiving on the stream (what it receives is queued for all) or once
/// the stream is hung up.
/// Its first checks are inline: most calls that could take from the socket
/// find they need not.
inline void take_waiting(Stream& s, short want = 0, bool readable = false) {
  if (s.hung || s.receiving || queues_answer(s, want)) return;
  receive_waiting(s, want, readable);
}

/// A wait in the system on a socket that another thread is receiving from
/// (take_next) lasts at most this long before the stream is looked at
/// again: that thread may take what the wait was for off the socket, and
/// its notice reaches only the threads waiting on `arrived`. What it files
/// (a message, a hang-up) so reaches a poll or a writer waiting for room
/// within this time.
inline constexpr int SHARED_WAIT_MS = 10;

/// A system wait of t ms (below 0: no limit) cut to SHARED_WAIT_MS, for a
/// socket another thread receives on.
inline int shared_wait_ms(int t) { return t >= 0 && t <= SHARED_WAIT_MS ? t : SHARED_WAIT_MS; }

/// Waits, with the stream's mutex released, until the socket gives at least
/// one record (or the driver's close, or an error) and takes it: true; or
/// until the deadline passes: false. Without a deadline this is one
/// blocking receive of one record. A signal whose handler returns does not end
/// it. While another thread receives, it waits for that thread instead.
bool take_next(Stream& s, Lock& lk, const Deadline& d);

/// Before a call delivers an ordinary message from the queues: looks at the
/// socket once (without blocking), so that a high-priority message that has
/// come behind it is seen and goes first. Nothing is looked at when the
/// first in line is the rest of a message or a high-priority one, which
/// nothing overtakes, or when the queues are empty (the call then takes
/// more as it must), or when the call has looked already.
inline void look_behind(Stream& s, bool& looked) {
  if (looked || s.has_partial || !s.hipri.empty() || s.ordinary.empty()) return;
  looked = true;
  take_waiting(s, POLLPRI);  // as far as a high-priority message, or all
}

/// For a call that found nothing to deliver: takes more from the socket.
/// A blocking stream waits for it; a non-blocking one looks once, and
/// returns EAGAIN when the call comes back with `looked` already set.
/// Returns 0 to have the caller look at its queues again.
int take_more(Stream& s, Lock& lk, bool& looked);

/// Sends one record of header h and payload a then b. Returns 0, or the
/// error: ENXIO once hung up (also when the driver is gone), EAGAIN when
/// non_blocking and the socket is full, ETIME when the deadline passes while
/// it is full. While it waits for room it keeps taking what arrives, so a
/// hang-up ends the wait.
int send_record(Stream& s, Lock& lk, const wire::Header& h,
                std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                bool non_blocking, const Deadline& d);

/// The error of a stream call on a descriptor that is no stream: ENOSTR for
/// an open descriptor, EBADF otherwise.
int not_stream_error(int fd);

}  // namespace streams
