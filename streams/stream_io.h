/// The socket side of a stream: taking the driver's records into the
/// stream's queues, waiting for more, and sending one record. All of them
/// are called with the stream's mutex held through `lk` (or, for
/// take_waiting, held by the caller); waits release it while they block.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>

#include "streams/deadline.h"
#include "streams/stream_table.h"
#include "streams/wire.h"

namespace streams {

/// Takes every record the socket holds, without blocking: MSGs join their
/// queue, the answer an I_STR request awaits is kept for it, other answers
/// are dropped. A HANGUP record, the driver closing its end, a socket error
/// or a malformed record hang the stream up; nothing more is read after.
void take_waiting(Stream& s);

/// Blocks in poll(2), with the stream's mutex released, until the socket has
/// something to give (a record, the driver's close, an error): true; or the
/// deadline passes: false. A signal whose handler returns does not end it.
bool wait_input(Stream& s, std::unique_lock<std::mutex>& lk, const Deadline& d);

/// Sends one record of header h and payload a then b. Returns 0, or the
/// error: ENXIO once hung up (also when the driver is gone), EAGAIN when
/// non_blocking and the socket is full, ETIME when the deadline passes while
/// it is full. While it waits for room it keeps taking what arrives, so a
/// hang-up ends the wait.
int send_record(Stream& s, std::unique_lock<std::mutex>& lk, const wire::Header& h,
                std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                bool non_blocking, const Deadline& d);

/// The error of a stream call on a descriptor that is no stream: ENOSTR for
/// an open descriptor, EBADF otherwise.
int not_stream_error(int fd);

}  // namespace streams
