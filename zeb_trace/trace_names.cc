#include "zeb_trace/trace_names.h"

#include <iterator>

namespace zeb_trace {

namespace {

struct Name {
  std::uint32_t code;
  const char* name;
};

// S_IOCZEBRESET and S_IOCSETTRACE are left out on purpose: the trace shows
// them as unknown commands.
constexpr Name ioctl_names[] = {
    {0x7A01, "S_IOCGETMODE"},  {0x7A02, "S_IOCSETMODE"},  {0x7A03, "S_IOCGETSTATS"},
    {0x7A04, "S_IOCCLRSTATS"}, {0x7A05, "S_IOCGETSPEED"}, {0x7A06, "S_IOCGETMRU"},
    {0x7A07, "S_IOCSETMRU"},   {0x7A08, "S_IOCGETMTU"},   {0x7A09, "S_IOCSETMTU"},
    {0x7A0A, "S_IOCGETMCTL"},  {0x7A0B, "S_IOCCLRTRACE"}, {0x7A0C, "S_IOCGETTRACE"},
    {0x7A3F, "S_IOCREGS"},
};

// Indexed by the state code; the gaps are states the driver never names.
constexpr const char* tx_states[] = {
    "TS_OFF", nullptr, "TS_RTS", "TS_TX", "TS_CRC", "TS_FLAG", nullptr, "TS_ABORT",
};

}  // namespace

const char* ioctl_cmd(std::uint32_t code) {
  for (const Name& n : ioctl_names)
    if (n.code == code) return n.name;
  return "Unknown ioctl cmd";
}

const char* txstate(std::uint32_t value) {
  const std::uint32_t state = value & 0xff;
  if (state < std::size(tx_states) && tx_states[state] != nullptr) return tx_states[state];
  return "Unknown TX State";
}

}  // namespace zeb_trace
