#include "kavd/control.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "kav/control.h"
#include "kav/port_stats.h"
#include "kav/scc_mode.h"
#include "kav/trace.h"
#include "kavd/mode_rules.h"

namespace kavd {

namespace {

namespace wire = streams::wire;
using Bytes = std::vector<std::uint8_t>;
using In = std::span<const std::uint8_t>;

/// What one request answers: IOCACK (error 0) or IOCNAK with the errno,
/// either way with the returned bytes.
struct Answer {
  int error = 0;
  Bytes data;
};

template <typename T>
Bytes bytes_of(const T& v) {
  Bytes b(sizeof(T));
  std::memcpy(b.data(), &v, sizeof(T));
  return b;
}
template <typename T>
T record_of(In in) {
  T v;
  std::memcpy(&v, in.data(), sizeof(T));
  return v;
}

Answer get_mode(Port& p, In) { return {0, bytes_of(p.mode)}; }

Answer set_mode(Port& p, In in) {
  auto m = record_of<scc_mode>(in);
  // Only the driver marks a port as just reset.
  m.sm_config &= static_cast<std::uint8_t>(~CONN_RESET);
  m.sm_retval = judge_mode(m);
  if (m.sm_retval != 0) {
    auto refused = record_of<scc_mode>(in);
    refused.sm_retval = m.sm_retval;
    return {EINVAL, bytes_of(refused)};
  }
  p.mode = m;
  return {0, bytes_of(p.mode)};
}

Answer get_stats(Port& p, In) { return {0, bytes_of(p.stats)}; }

Answer clr_stats(Port& p, In) {
  p.stats = port_stats{};
  return {0, bytes_of(p.stats)};
}

Answer set_limit(std::int32_t& limit, In in) {
  const auto v = record_of<std::int32_t>(in);
  if (!frame_limit_ok(v)) return {EINVAL, {}};
  limit = v;
  return {0, bytes_of(limit)};
}
Answer get_mtu(Port& p, In) { return {0, bytes_of(p.mtu)}; }
Answer set_mtu(Port& p, In in) { return set_limit(p.mtu, in); }
Answer get_mru(Port& p, In) { return {0, bytes_of(p.mru)}; }
Answer set_mru(Port& p, In in) { return set_limit(p.mru, in); }

Answer zeb_reset(Port& p, In) {
  reset_port(p);
  return {0, bytes_of(p.mode)};
}

// The trace stream belongs to no port: it reads as a port in the default
// mode, and its requests act on the card-wide trace.
Answer trace_get_mode(TraceBuffer&, In) { return {0, bytes_of(default_mode())}; }

Answer set_trace(TraceBuffer& t, In in) {
  t.on = true;
  t.verbose = record_of<std::int32_t>(in);
  return {0, Bytes(in.begin(), in.end())};
}

// Empties the ring and its lost count: a fresh trace.
Answer clr_trace(TraceBuffer& t, In in) {
  t.records.clear();
  t.lost = 0;
  return {0, Bytes(in.size(), 0)};
}

// Each record is handed out once; an empty trace is ENODATA, which the
// reader takes as "nothing yet".
Answer get_trace(TraceBuffer& t, In) {
  if (t.records.empty()) return {ENODATA, {}};
  Bytes rec = bytes_of(t.records.front());
  t.records.pop_front();
  return {0, rec};
}

struct PortRequest {
  int cmd;
  std::size_t len;
  Answer (*handle)(Port&, In);
};

constexpr PortRequest port_requests[] = {
    {S_IOCGETMODE, sizeof(scc_mode), get_mode},
    {S_IOCSETMODE, sizeof(scc_mode), set_mode},
    {S_IOCGETSTATS, sizeof(port_stats), get_stats},
    {S_IOCCLRSTATS, sizeof(port_stats), clr_stats},
    {S_IOCGETMTU, sizeof(std::int32_t), get_mtu},
    {S_IOCSETMTU, sizeof(std::int32_t), set_mtu},
    {S_IOCGETMRU, sizeof(std::int32_t), get_mru},
    {S_IOCSETMRU, sizeof(std::int32_t), set_mru},
    {S_IOCZEBRESET, sizeof(scc_mode), zeb_reset},
};

struct TraceRequest {
  int cmd;
  std::size_t len;
  Answer (*handle)(TraceBuffer&, In);
};

constexpr TraceRequest trace_requests[] = {
    {S_IOCGETMODE, sizeof(scc_mode), trace_get_mode},
    {S_IOCSETTRACE, sizeof(std::int32_t), set_trace},
    {S_IOCCLRTRACE, CLRTRACE_SIZE, clr_trace},
    {S_IOCGETTRACE, TRACE_REC_SIZE, get_trace},
};

/// Finds cmd in a table; EINVAL for an unknown command or a wrong length.
template <typename Table, typename Target>
Answer dispatch(const Table& table, Target& target, std::int32_t cmd, In data) {
  for (const auto& r : table) {
    if (r.cmd != cmd) continue;
    if (data.size() != r.len) return {EINVAL, {}};
    return r.handle(target, data);
  }
  return {EINVAL, {}};
}

}  // namespace

void control_request(Hardware& hw, Connection& conn, std::int32_t id, std::int32_t cmd, In data) {
  Answer a{EINVAL, {}};
  if (conn.att == Attachment::port) {
    Port& p = *conn.port;
    // The trace stream's own requests are not traced: reading the trace
    // would fill it.
    trace_event(hw.trace, EV_IOCTL, p.unit, static_cast<std::uint32_t>(cmd), 0);
    if (cmd == S_IOCZEBRESET) trace_event(hw.trace, EV_RESET, p.unit, TR_BEGIN, 0);
    a = dispatch(port_requests, p, cmd, data);
    if (cmd == S_IOCZEBRESET) trace_event(hw.trace, EV_RESET, p.unit, TR_END, 0);
    if (cmd == S_IOCSETMODE && a.error == 0) trace_event(hw.trace, EV_CONFIGURE, p.unit, p.mode.sm_config, 0);
    // A new mode may start or stop a clock, here or at the cable's far end.
    mark_line(hw, p);
  }
  if (conn.att == Attachment::trace) a = dispatch(trace_requests, hw.trace, cmd, data);
  const auto n = static_cast<std::int32_t>(a.data.size());
  const wire::Header h = a.error == 0 ? wire::Header{wire::IOCACK, id, 0, n, 0}
                                      : wire::Header{wire::IOCNAK, id, a.error, n, 0};
  queue_record(conn, h, a.data);
}

}  // namespace kavd
