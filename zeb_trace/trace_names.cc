#include "zeb_trace/trace_names.h"

#include "kav/control.h"
#include "kav/trace.h"

namespace zeb_trace {

namespace {

struct Name {
  std::uint32_t code;
  const char* name;
};

// S_IOCZEBRESET and S_IOCSETTRACE are left out on purpose: the trace shows
// them as unknown commands.
constexpr Name ioctl_names[] = {
    {kav::S_IOCGETMODE, "S_IOCGETMODE"},   {kav::S_IOCSETMODE, "S_IOCSETMODE"},
    {kav::S_IOCGETSTATS, "S_IOCGETSTATS"}, {kav::S_IOCCLRSTATS, "S_IOCCLRSTATS"},
    {kav::S_IOCGETSPEED, "S_IOCGETSPEED"}, {kav::S_IOCGETMRU, "S_IOCGETMRU"},
    {kav::S_IOCSETMRU, "S_IOCSETMRU"},     {kav::S_IOCGETMTU, "S_IOCGETMTU"},
    {kav::S_IOCSETMTU, "S_IOCSETMTU"},     {kav::S_IOCGETMCTL, "S_IOCGETMCTL"},
    {kav::S_IOCCLRTRACE, "S_IOCCLRTRACE"}, {kav::S_IOCGETTRACE, "S_IOCGETTRACE"},
    {kav::S_IOCREGS, "S_IOCREGS"},
};

// The states the driver names; any other code is unknown.
constexpr Name tx_states[] = {
    {kav::TS_OFF, "TS_OFF"}, {kav::TS_RTS, "TS_RTS"},   {kav::TS_TX, "TS_TX"},
    {kav::TS_CRC, "TS_CRC"}, {kav::TS_FLAG, "TS_FLAG"}, {kav::TS_ABORT, "TS_ABORT"},
};

}  // namespace

const char* ioctl_cmd(std::uint32_t code) {
  for (const Name& n : ioctl_names)
    if (n.code == code) return n.name;
  return "Unknown ioctl cmd";
}

const char* txstate(std::uint32_t value) {
  const std::uint32_t state = value & 0xff;
  for (const Name& n : tx_states)
    if (n.code == state) return n.name;
  return "Unknown TX State";
}

}  // namespace zeb_trace
