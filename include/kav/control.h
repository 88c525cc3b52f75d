/// The control requests of the kav driver: the command codes an I_STR
/// request carries in ic_cmd, and the data each one takes. Both the driver
/// and every program that talks to it use these names; a value here is a
/// value on the wire.
#pragma once

#include <cstdint>

namespace kav {

// Requests on a stream attached to a port; the mode and statistics records
// are in kav/scc_mode.h and kav/port_stats.h, MTU and MRU are one signed
// 32-bit integer each.
inline constexpr int S_IOCGETMODE = 0x7a01;   ///< out: scc_mode
inline constexpr int S_IOCSETMODE = 0x7a02;   ///< in: scc_mode; refused: reasons in sm_retval
inline constexpr int S_IOCGETSTATS = 0x7a03;  ///< out: port_stats
inline constexpr int S_IOCCLRSTATS = 0x7a04;  ///< port_stats buffer; zeroes the counters
inline constexpr int S_IOCGETSPEED = 0x7a05;  ///< named in the trace; no tool issues it
inline constexpr int S_IOCGETMRU = 0x7a06;    ///< out: MRU
inline constexpr int S_IOCSETMRU = 0x7a07;    ///< in: MRU
inline constexpr int S_IOCGETMTU = 0x7a08;    ///< out: MTU
inline constexpr int S_IOCSETMTU = 0x7a09;    ///< in: MTU
inline constexpr int S_IOCGETMCTL = 0x7a0a;   ///< named in the trace; no tool issues it
inline constexpr int S_IOCZEBRESET = 0x7a0d;  ///< in and out: scc_mode; CONN_RESET after a reset
inline constexpr int S_IOCREGS = 0x7a3f;      ///< named in the trace; no tool issues it

// Requests on the trace stream (kav/trace.h).
inline constexpr int S_IOCCLRTRACE = 0x7a0b;  ///< CLRTRACE_SIZE zero bytes; empties the trace
inline constexpr int S_IOCGETTRACE = 0x7a0c;  ///< out: one trace_rec; ENODATA while none waits
inline constexpr int S_IOCSETTRACE = 0x7a0e;  ///< in: signed 32-bit, 1 verbose; starts tracing

/// Bytes of the data area S_IOCCLRTRACE carries (all zero).
inline constexpr int CLRTRACE_SIZE = 80;

}  // namespace kav
