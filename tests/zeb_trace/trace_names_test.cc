/*
 * Checks two lookups from a number to a name, each against a table that mixes known codes with
 * codes that must give the fallback text. They treat high bits in opposite ways: the ioctl lookup
 * compares all 32 bits, while the state lookup drops everything above the low eight.
 */
#include "zeb_trace/trace_names.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using zeb_trace::ioctl_cmd;
using zeb_trace::txstate;

struct NameCase {
  std::uint32_t code;
  std::string name;
};

TEST(TraceNames, IoctlCmdNamesEveryListedCommandAndNothingElse) {
  const std::vector<NameCase> cases = {
      {0x7A01, "S_IOCGETMODE"},      {0x7A02, "S_IOCSETMODE"},      {0x7A03, "S_IOCGETSTATS"},
      {0x7A04, "S_IOCCLRSTATS"},     {0x7A05, "S_IOCGETSPEED"},     {0x7A06, "S_IOCGETMRU"},
      {0x7A07, "S_IOCSETMRU"},       {0x7A08, "S_IOCGETMTU"},       {0x7A09, "S_IOCSETMTU"},
      {0x7A0A, "S_IOCGETMCTL"},      {0x7A0B, "S_IOCCLRTRACE"},     {0x7A0C, "S_IOCGETTRACE"},
      {0x7A3F, "S_IOCREGS"},
      // Requests the trace does not name.
      {0x7A0D, "Unknown ioctl cmd"}, {0x7A0E, "Unknown ioctl cmd"}, {0x7A00, "Unknown ioctl cmd"},
      {0x7A10, "Unknown ioctl cmd"}, {0, "Unknown ioctl cmd"},      {0xffffffff, "Unknown ioctl cmd"},
      // The whole 32-bit code counts: a higher bit makes it another command.
      {0x10007A01, "Unknown ioctl cmd"}, {0x80007A0C, "Unknown ioctl cmd"},
      {0x00017A3F, "Unknown ioctl cmd"},
  };
  for (const NameCase& c : cases) EXPECT_EQ(ioctl_cmd(c.code), c.name) << std::hex << c.code;
}

// 0x103 keeps only 0x03 and names TS_TX; 0xffffff00 keeps 0 and names TS_OFF.
TEST(TraceNames, TxstateLooksAtTheLowEightBitsOnly) {
  const std::vector<NameCase> cases = {
      {0, "TS_OFF"},
      {1, "Unknown TX State"},
      {2, "TS_RTS"},
      {3, "TS_TX"},
      {4, "TS_CRC"},
      {5, "TS_FLAG"},
      {6, "Unknown TX State"},
      {7, "TS_ABORT"},
      {8, "Unknown TX State"},
      {255, "Unknown TX State"},
      {0x103, "TS_TX"},
      {0xffffff00, "TS_OFF"},
      {0x12345607, "TS_ABORT"},
      {0xffffffff, "Unknown TX State"},
  };
  for (const NameCase& c : cases) EXPECT_EQ(txstate(c.code), c.name) << std::hex << c.code;
  // Covers every remaining eight-bit value; 256 would wrap to 0 and name TS_OFF. The std::string
  // makes this a comparison of text, where two plain character pointers would be compared by
  // address.
  for (std::uint32_t v = 8; v < 256; ++v) EXPECT_EQ(std::string(txstate(v)), "Unknown TX State") << v;
}

}  // namespace
