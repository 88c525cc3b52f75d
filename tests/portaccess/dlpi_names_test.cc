// The seven naming routines: every listed code, every unlisted code of the
// surrounding range, and the one fallback buffer per routine.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "portaccess/dlpi_print.h"

namespace {

namespace pa = portaccess;

// A code absent from the listed map is expected to give the fallback text, so the map must be
// complete: a name added to a routine fails the test until it is added here too.
struct NamingCase {
  const char* name;
  const char* (*routine)(std::uint32_t);
  std::map<std::uint32_t, std::string> listed;
  const char* fallback;  ///< printf format for the others
  std::uint32_t last;    ///< codes 0 to last are all checked
};

// Each last value lies beyond the highest listed code, so the range covers the gaps as well as the
// end. Dlprim skips 0x15 and 0x16, and Dlmactype skips 0x08 and 0x0f. Dlstyle starts at 0x500, so
// the 1280 codes below it must all give the fallback. In Dlservicemode, 3 is 1 and 2 together and
// has a joined name.
const NamingCase naming[] = {
    {"Dlprim",
     pa::dlprim,
     {{0x00, "DL_INFO_REQ"},       {0x01, "DL_BIND_REQ"},       {0x02, "DL_UNBIND_REQ"},
      {0x03, "DL_INFO_ACK"},       {0x04, "DL_BIND_ACK"},       {0x05, "DL_ERROR_ACK"},
      {0x06, "DL_OK_ACK"},         {0x07, "DL_UNITDATA_REQ"},   {0x08, "DL_UNITDATA_IND"},
      {0x09, "DL_UDERROR_IND"},    {0x0a, "DL_UDQOS_REQ"},      {0x0b, "DL_ATTACH_REQ"},
      {0x0c, "DL_DETACH_REQ"},     {0x0d, "DL_CONNECT_REQ"},    {0x0e, "DL_CONNECT_IND"},
      {0x0f, "DL_CONNECT_RES"},    {0x10, "DL_CONNECT_CON"},    {0x11, "DL_TOKEN_REQ"},
      {0x12, "DL_TOKEN_ACK"},      {0x13, "DL_DISCONNECT_REQ"}, {0x14, "DL_DISCONNECT_IND"},
      {0x17, "DL_RESET_REQ"},      {0x18, "DL_RESET_IND"},      {0x19, "DL_RESET_RES"},
      {0x1a, "DL_RESET_CON"},      {0x1b, "DL_SUBS_BIND_REQ"},  {0x1c, "DL_SUBS_BIND_ACK"}},
     "unknown primitive 0x%x",
     0x40},
    {"Dlstate",
     pa::dlstate,
     {{0x00, "DL_UNBOUND"},
      {0x01, "DL_BIND_PENDING"},
      {0x02, "DL_UNBIND_PENDING"},
      {0x03, "DL_IDLE"},
      {0x04, "DL_UNATTACHED"},
      {0x05, "DL_ATTACH_PENDING"},
      {0x06, "DL_DETACH_PENDING"},
      {0x07, "DL_UDQOS_PENDING"},
      {0x08, "DL_OUTCON_PENDING"},
      {0x09, "DL_INCON_PENDING"},
      {0x0a, "DL_CONN_RES_PENDING"},
      {0x0b, "DL_DATAXFER"},
      {0x0c, "DL_USER_RESET_PENDING"},
      {0x0d, "DL_PROV_RESET_PENDING"},
      {0x0e, "DL_RESET_RES_PENDING"},
      {0x0f, "DL_DISCON8_PENDING"},
      {0x10, "DL_DISCON9_PENDING"},
      {0x11, "DL_DISCON11_PENDING"},
      {0x12, "DL_DISCON12_PENDING"},
      {0x13, "DL_DISCON13_PENDING"},
      {0x14, "DL_SUBS_BIND_PND"}},
     "unknown state 0x%x",
     0x20},
    {"Dlerrno",
     pa::dlerrno,
     {{0x00, "DL_BADSAP"},       {0x01, "DL_BADADDR"},     {0x02, "DL_ACCESS"},
      {0x03, "DL_OUTSTATE"},     {0x04, "DL_SYSERR"},      {0x05, "DL_BADCORR"},
      {0x06, "DL_BADDATA"},      {0x07, "DL_UNSUPPORTED"}, {0x08, "DL_BADPPA"},
      {0x09, "DL_BADPRIM"},      {0x0a, "DL_BADQOSPARAM"}, {0x0b, "DL_BADQOSTYPE"},
      {0x0c, "DL_BADTOKEN"},     {0x0d, "DL_BOUND"},       {0x0e, "DL_INITFAILED"},
      {0x0f, "DL_NOADDR"},       {0x10, "DL_NOTINIT"},     {0x11, "DL_UNDELIVERABLE"},
      {0x12, "DL_NOTSUPPORTED"}, {0x13, "DL_TOOMANY"},     {0x14, "DL_NOTENAB"},
      {0x15, "DL_BUSY"},         {0x16, "DL_NOAUTO"},      {0x17, "DL_NOXIDAUTO"},
      {0x18, "DL_NOTESTAUTO"},   {0x19, "DL_XIDAUTO"},     {0x1a, "DL_TESTAUTO"},
      {0x1b, "DL_PENDING"}},
     "unknown dlpi errno 0x%x",
     0x30},
    {"Dlpromisclevel",
     pa::dlpromisclevel,
     {{1, "DL_PROMISC_PHYS"}, {2, "DL_PROMISC_SAP"}, {3, "DL_PROMISC_MULTI"}},
     "unknown promisc level 0x%x",
     0x10},
    {"Dlservicemode",
     pa::dlservicemode,
     {{1, "DL_CODLS"}, {2, "DL_CLDLS"}, {3, "DL_CODLS|DL_CLDLS"}},
     "unknown provider service mode 0x%x",
     0x10},
    {"Dlstyle",
     pa::dlstyle,
     {{0x500, "DL_STYLE1"}, {0x501, "DL_STYLE2"}},
     "unknown provider style 0x%x",
     0x510},
    {"Dlmactype",
     pa::dlmactype,
     {{0x00, "DL_CSMACD"}, {0x01, "DL_TPB"},      {0x02, "DL_TPR"},      {0x03, "DL_METRO"},
      {0x04, "DL_ETHER"},  {0x05, "DL_HDLC"},     {0x06, "DL_CHAR"},     {0x07, "DL_CTCA"},
      {0x09, "DL_OTHER"},  {0x0a, "DL_FRAME"},    {0x0b, "DL_MPFRAME"},  {0x0c, "DL_ASYNC"},
      {0x0d, "DL_IPX25"},  {0x0e, "DL_LOOP"},     {0x10, "DL_FC"},       {0x11, "DL_ATM"},
      {0x12, "DL_IPATM"},  {0x13, "DL_X25"},      {0x14, "DL_ISDN"},     {0x15, "DL_HIPPI"},
      {0x16, "DL_100VG"},  {0x17, "DL_100VGTPR"}, {0x18, "DL_ETH_CSMA"}, {0x19, "DL_100BT"}},
     "unknown media type 0x%x",
     0x30},
};

class Naming : public ::testing::TestWithParam<NamingCase> {};

// The expected text is formatted into a buffer of its own, so it does not depend on the one the
// routine reuses. The longest fallback, for the service mode, takes 32 characters and up to 8
// digits, well within 80.
std::string fallback_of(const NamingCase& tc, std::uint32_t code) {
  char buf[80];
  std::snprintf(buf, sizeof buf, tc.fallback, code);
  return buf;
}

TEST_P(Naming, ListsExactlyItsCodes) {
  const NamingCase& tc = GetParam();
  for (std::uint32_t code = 0; code <= tc.last; ++code) {
    const auto it = tc.listed.find(code);
    // A std::string on one side makes the comparison below go by content; two plain char pointers
    // would be compared by address.
    const std::string expected = it != tc.listed.end() ? it->second : fallback_of(tc, code);
    EXPECT_EQ(tc.routine(code), expected) << std::hex << "code 0x" << code;
  }
  // The largest code lies far outside the loop's range. It must print as 0xffffffff, with all 32
  // bits kept, and must not match a listed entry.
  EXPECT_EQ(tc.routine(0xffffffff), fallback_of(tc, 0xffffffff));
}

TEST_P(Naming, TwoUnlistedCodesShareTheRoutinesBuffer) {
  const NamingCase& tc = GetParam();
  const char* first = tc.routine(0x7777);
  const char* second = tc.routine(0x8888);
  // Both sides are char pointers, so this compares addresses: the two calls must return the same
  // buffer.
  EXPECT_EQ(first, second);
  // The text behind the first pointer is now that of the second call. A caller that needs a
  // fallback name for longer has to copy it before calling the same routine again.
  EXPECT_EQ(std::string(first), fallback_of(tc, 0x8888));
}

INSTANTIATE_TEST_SUITE_P(Names, Naming, ::testing::ValuesIn(naming),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Names, EachRoutineHasItsOwnBuffer) {
  // All seven calls are made before any text is checked. If two routines shared a buffer, the
  // later call would have overwritten the earlier text, and the comparison below would fail for
  // it. 0x99 suits all seven because none of them lists it.
  const char* texts[] = {pa::dlprim(0x99),         pa::dlstate(0x99),   pa::dlerrno(0x99),
                         pa::dlpromisclevel(0x99), pa::dlservicemode(0x99), pa::dlstyle(0x99),
                         pa::dlmactype(0x99)};
  const char* expected[] = {"unknown primitive 0x99",  "unknown state 0x99",
                            "unknown dlpi errno 0x99", "unknown promisc level 0x99",
                            "unknown provider service mode 0x99", "unknown provider style 0x99",
                            "unknown media type 0x99"};
  for (std::size_t i = 0; i < std::size(texts); ++i) EXPECT_STREQ(texts[i], expected[i]);
}

TEST(Names, ListedNamesNamedInTheEdgeCases) {
  // 0x1d is one past the last listed primitive, and 0x15 falls in the gap between 0x14 and 0x17.
  EXPECT_STREQ(pa::dlprim(0x1d), "unknown primitive 0x1d");
  EXPECT_STREQ(pa::dlprim(0x15), "unknown primitive 0x15");
  EXPECT_STREQ(pa::dlmactype(5), "DL_HDLC");
  // Fallback numbers carry no leading zero: 0x08 is shown as 0x8.
  EXPECT_STREQ(pa::dlmactype(0x08), "unknown media type 0x8");
  EXPECT_STREQ(pa::dlmactype(0x0f), "unknown media type 0xf");
  // One past the two listed styles, 0x500 and 0x501.
  EXPECT_STREQ(pa::dlstyle(0x502), "unknown provider style 0x502");
}

}  // namespace
