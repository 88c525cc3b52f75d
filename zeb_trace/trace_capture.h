/// What a capture file receives for each trace record: nothing for an
/// event, and for a frame record an enhanced packet block, preceded by an
/// interface description the first time a port is seen. The capture's
/// state (the ports seen, the trace clock) lives in one record per run.
#pragma once

#include <cstdint>
#include <ctime>
#include <vector>

#include "kav/trace.h"
#include "zeb_trace/pcapng.h"
#include "zeb_trace/trace_time.h"

namespace zeb_trace {

/// Frame bytes a trace record holds: frame bytes 1 to 8 in its two data
/// words; the snapshot length of every interface.
inline constexpr std::uint32_t FRAME_BYTES_HELD = 8;

struct TraceCapture {
  std::vector<std::uint16_t> ports;  ///< interface i describes unit ports[i]
  TraceClock clock;
};

/// The bytes of the frame the record holds: min(tr_len, 8) of them.
std::vector<std::uint8_t> frame_bytes(const kav::trace_rec& r);

/// The blocks to append for record r, read at calendar time now: empty for
/// a record that is not a frame.
pcapng::Bytes capture_blocks(TraceCapture& capture, const kav::trace_rec& r,
                             std::time_t now);

}  // namespace zeb_trace
