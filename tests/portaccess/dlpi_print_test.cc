// The DLPI printers: one case per shape through printdlprim (so the dispatch
// code is pinned too), the TEST/XID printers that it does not dispatch, the
// exit for a primitive without a printer, and the bounds on what the driver
// claims.
#include "portaccess/dlpi_print.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/portaccess/capture.h"

namespace {

namespace pa = portaccess;
using Bytes = std::vector<std::uint8_t>;

/// A control part: 32-bit words in host order, then loose bytes.
Bytes ctl(std::initializer_list<std::uint32_t> w, std::initializer_list<std::uint8_t> tail = {}) {
  // The tail follows the words without padding, so its first byte sits at four times the word
  // count. The six words of BindAck put 0xab at offset 24, which is the addr_offset that case
  // claims; adding a word means changing the offsets too.
  Bytes b(w.size() * 4);
  std::size_t i = 0;
  for (std::uint32_t v : w) std::memcpy(b.data() + 4 * i++, &v, 4);
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

/// The bytes followed by a run of 0xee that the printer is told nothing
/// about: a printer that reads past ctl_len shows "ee" or a wrong field.
std::string print_bounded(void (*printer)(const void*, int), const Bytes& c) {
  Bytes buf = c;
  // The filler is part of the same buffer, so an overread of up to 64 bytes is still defined and
  // shows up as wrong text. The length handed to the printer is the size of c, not of buf.
  buf.resize(c.size() + 64, 0xee);
  return patest::capture_stdout([&] { printer(buf.data(), static_cast<int>(c.size())); });
}

// Builds a bind request whose fourth word is two 16-bit fields. The word is laid down as 0 and
// then overwritten by halves, mode at bytes 12 and 13 and mgmt at 14 and 15, each in host byte
// order.
Bytes bind_req(std::uint32_t sap, std::uint32_t conind, std::uint16_t mode, std::uint16_t mgmt,
               std::uint32_t xid) {
  Bytes b = ctl({0x01, sap, conind, 0, xid});
  std::memcpy(b.data() + 12, &mode, 2);
  std::memcpy(b.data() + 14, &mgmt, 2);
  return b;
}

// One record and the exact stdout it must give. The name becomes part of the test's name, so it
// has to be unique in its table and made of letters, digits or underscores.
struct PrintCase {
  const char* name;
  Bytes control;
  const char* out;
};

// The first word picks the printer, and addresses lie behind the fixed words. In InfoAck 19 words
// fill bytes 0 to 75, so addr_offset 76 with length 2 gives 12:34 and brdcst_addr_offset 78 with
// length 1 gives ff. Codes without a name must come out as hex text. Signedness is pinned as well:
// max_sdu 0xffffffff prints -1, while conn_mgmt 0xffff prints 65535.
const PrintCase dispatched[] = {
    {"InfoReq", ctl({0x00}), "DL_INFO_REQ\n"},
    {"BindReq", bind_req(5, 3, 2, 1, 0x10),
     "DL_BIND_REQ:  sap 5 max_conind 3\nservice_mode DL_CLDLS conn_mgmt 1 xidtest_flg 0x10\n"},
    {"BindReqBothModes", bind_req(0, 0, 3, 0xffff, 0),
     "DL_BIND_REQ:  sap 0 max_conind 0\nservice_mode DL_CODLS|DL_CLDLS conn_mgmt 65535 "
     "xidtest_flg 0x0\n"},
    {"UnbindReq", ctl({0x02}), "DL_UNBIND_REQ\n"},
    {"InfoAck",
     ctl({0x03, 1600, 1, 2, 5, 0, 3, 0, 2, 0, 0, 0, 0, 0x501, 76, 2, 1, 78, 0}, {0x12, 0x34, 0xff}),
     "DL_INFO_ACK:  max_sdu 1600 min_sdu 1\n"
     "addr_length 2 mac_type DL_HDLC current_state DL_IDLE\n"
     "sap_length 0 service_mode DL_CLDLS qos_length 0\n"
     "qos_offset 0 qos_range_length 0 qos_range_offset 0\n"
     "provider_style DL_STYLE2 addr_offset 76 version 2\n"
     "brdcst_addr_length 1 brdcst_addr_offset 78\n"
     "addr 12:34\n"
     "brdcst_addr ff\n"},
    {"InfoAckUnlistedCodes",
     ctl({0x03, 0xffffffff, 0, 0, 0x08, 0, 0x15, 4, 0, 0, 0, 0, 0, 0x502, 0, 2, 0, 0, 0}),
     "DL_INFO_ACK:  max_sdu -1 min_sdu 0\n"
     "addr_length 0 mac_type unknown media type 0x8 current_state unknown state 0x15\n"
     "sap_length 4 service_mode unknown provider service mode 0x0 qos_length 0\n"
     "qos_offset 0 qos_range_length 0 qos_range_offset 0\n"
     "provider_style unknown provider style 0x502 addr_offset 0 version 2\n"
     "brdcst_addr_length 0 brdcst_addr_offset 0\n"
     "addr \n"
     "brdcst_addr \n"},
    {"BindAck", ctl({0x04, 0x22, 1, 24, 0, 1}, {0xab}),
     "DL_BIND_ACK:  sap 34 addr_length 1 addr_offset 24\nmax_conind 0 xidtest_flg 0x1\naddr ab\n"},
    {"ErrorAck", ctl({0x05, 0x0b, 0x08, 0}),
     "DL_ERROR_ACK:  error_primitive DL_ATTACH_REQ errno DL_BADPPA unix_errno 0\n"},
    {"ErrorAckUnlisted", ctl({0x05, 0x1d, 0x1c, 0xffffffff}),
     "DL_ERROR_ACK:  error_primitive unknown primitive 0x1d errno unknown dlpi errno 0x1c "
     "unix_errno -1\n"},
    {"OkAck", ctl({0x06, 0x0b}), "DL_OK_ACK:  correct_primitive DL_ATTACH_REQ\n"},
    {"UnitdataReq", ctl({0x07, 2, 20, 1, 9}, {0x08, 0x00}),
     "DL_UNITDATA_REQ:  dest_addr_length 2 dest_addr_offset 20\n"
     "dl_priority.min 1 dl_priority.max 9\naddr 8:0\n"},
    {"UnitdataInd", ctl({0x08, 1, 24, 2, 25, 1}, {0xaa, 0x01, 0x02}),
     "DL_UNITDATA_IND:  dest_addr_length 1 dest_addr_offset 24\n"
     "src_addr_length 2 src_addr_offset 25\ngroup_address 0x1\ndest aa\nsrc 1:2\n"},
    {"UderrorInd", ctl({0x09, 1, 20, 5, 0x11}, {0x7f}),
     "DL_UDERROR_IND:  dest_addr_length 1 dest_addr_offset 20\n"
     "unix_errno 5 errno DL_UNDELIVERABLE\naddr 7f\n"},
    {"UdqosReq", ctl({0x0a, 8, 12}), "DL_UDQOS_REQ:  qos_length 8 qos_offset 12\n"},
    {"AttachReq", ctl({0x0b, 7}), "DL_ATTACH_REQ:  ppa 7\n"},
    {"DetachReq", ctl({0x0c}), "DL_DETACH_REQ\n"},
    {"SubsUnbindReq", ctl({0x15, 12, 2}, {0x01, 0x02}),
     "DL_SUBS_UNBIND_REQ:  subs_sap_offset 12 sub_sap_length 2\nsap 1:2\n"},
    {"SubsBindReq", ctl({0x1b, 16, 1, 2}, {0x33}),
     "DL_SUBS_BIND_REQ:  subs_sap_offset 16 sub_sap_len 1\nsap 33\n"},
    {"SubsBindAck", ctl({0x1c, 12, 1}, {0x44}),
     "DL_SUBS_BIND_ACK:  subs_sap_offset 12 sub_sap_length 1\nsap 44\n"},
    {"EnabmultiReq", ctl({0x1d, 3, 12}, {1, 2, 3}),
     "DL_ENABMULTI_REQ:  addr_length 3 addr_offset 12\naddr 1:2:3\n"},
    {"DisabmultiReq", ctl({0x1e, 1, 12}, {0xc0}),
     "DL_DISABMULTI_REQ:  addr_length 1 addr_offset 12\naddr c0\n"},
    {"PromisconReq", ctl({0x1f, 1}), "DL_PROMISCON_REQ:  level DL_PROMISC_PHYS\n"},
    {"PromiscoffReq", ctl({0x20, 9}), "DL_PROMISCOFF_REQ:  level unknown promisc level 0x9\n"},
    {"PhysAddrReq", ctl({0x31, 1}), "DL_PHYS_ADDR_REQ:  addr_type 0x1\n"},
    {"PhysAddrAck", ctl({0x32, 6, 12}, {8, 0, 0x20, 1, 2, 3}),
     "DL_PHYS_ADDR_ACK:  addr_length 6 addr_offset 12\naddr 8:0:20:1:2:3\n"},
    {"SetPhysAddrReq", ctl({0x33, 1, 12}, {0}),
     "DL_SET_PHYS_ADDR_REQ:  addr_length 1 addr_offset 12\naddr 0\n"},
};

class Dispatched : public ::testing::TestWithParam<PrintCase> {};

TEST_P(Dispatched, PrintsItsExactLines) {
  EXPECT_EQ(print_bounded(pa::printdlprim, GetParam().control), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Printdlprim, Dispatched, ::testing::ValuesIn(dispatched),
                         [](const auto& info) { return std::string(info.param.name); });

// Like PrintCase, but with the printer to call held as a pointer, because printdlprim exits on the
// TEST and XID codes.
struct DirectCase {
  const char* name;
  void (*printer)(const void*, int);
  Bytes control;
  const char* out;
};

// Shared by the four request and response printers. The first word stays 0x2d for all of them, so
// the title must come from the printer called and not from the record. This constant and the next
// must stay above the table that copies them, since initialization within a file runs from top to
// bottom.
const Bytes test_req = ctl({0x2d, 0x10, 1, 16}, {0x05});
// Six words put the tail at offset 24: the destination is byte 24 and the source bytes 25 and 26,
// so mixed-up offsets would show.
const Bytes test_ind = ctl({0x2e, 0, 1, 24, 2, 25}, {0x09, 0x0a, 0x0b});

// AddressHugeLengthInside has 12 bytes and an address at offset 8, so four bytes remain and the
// offset word itself shows as 8:0:0:0 on a little-endian host. Its offset plus length would wrap
// to 7 in 32 bits, so a check on that sum would let the length through. HalfWordsPastEnd is 15
// bytes long: the mode at 12 is whole and reads 2, while conn_mgmt at 14 has just one byte inside
// and reads 0, not 1.
const DirectCase direct[] = {
    {"TestReq", pa::printdltestreq, test_req,
     "DL_TEST_REQ:  flag 0x10 dest_addr_length 1 dest_addr_offset 16\ndest_addr 5\n"},
    {"TestRes", pa::printdltestres, test_req,
     "DL_TEST_RES:  flag 0x10 dest_addr_length 1 dest_addr_offset 16\ndest_addr 5\n"},
    {"XidReq", pa::printdlxidreq, test_req,
     "DL_XID_REQ:  flag 0x10 dest_addr_length 1 dest_addr_offset 16\ndest_addr 5\n"},
    {"XidRes", pa::printdlxidres, test_req,
     "DL_XID_RES:  flag 0x10 dest_addr_length 1 dest_addr_offset 16\ndest_addr 5\n"},
    {"TestInd", pa::printdltestind, test_ind,
     "DL_TEST_IND:  flag 0x0 dest_addr_length 1 dest_addr_offset 24\n"
     "src_addr_length 2 src_addr_offset 25\ndest_addr 9\nsrc_addr a:b\n"},
    {"TestCon", pa::printdltestcon, test_ind,
     "DL_TEST_CON:  flag 0x0 dest_addr_length 1 dest_addr_offset 24\n"
     "src_addr_length 2 src_addr_offset 25\ndest_addr 9\nsrc_addr a:b\n"},
    {"XidInd", pa::printdlxidind, test_ind,
     "DL_XID_IND:  flag 0x0 dest_addr_length 1 dest_addr_offset 24\n"
     "src_addr_length 2 src_addr_offset 25\ndest_addr 9\nsrc_addr a:b\n"},
    {"XidCon", pa::printdlxidcon, test_ind,
     "DL_XID_CON:  flag 0x0 dest_addr_length 1 dest_addr_offset 24\n"
     "src_addr_length 2 src_addr_offset 25\ndest_addr 9\nsrc_addr a:b\n"},
    // Bounds: a field word past ctl_len reads as 0; an address shows only
    // the claimed bytes that were received.
    {"FieldPastEndReadsZero", pa::printdlokack, ctl({0x06}),
     "DL_OK_ACK:  correct_primitive DL_INFO_REQ\n"},
    {"AddressCutAtEnd", pa::printdlenabmultireq, ctl({0x1d, 6, 12}, {1, 2}),
     "DL_ENABMULTI_REQ:  addr_length 6 addr_offset 12\naddr 1:2\n"},
    {"AddressOffsetPastEnd", pa::printdlenabmultireq, ctl({0x1d, 4, 100}),
     "DL_ENABMULTI_REQ:  addr_length 4 addr_offset 100\naddr \n"},
    {"AddressOffsetAtEnd", pa::printdlphysaddrack, ctl({0x32, 1, 12}),
     "DL_PHYS_ADDR_ACK:  addr_length 1 addr_offset 12\naddr \n"},
    {"AddressHugeOffsetAndLength", pa::printdlsetphysaddrreq, ctl({0x33, 0xffffffff, 0xffffffff}),
     "DL_SET_PHYS_ADDR_REQ:  addr_length -1 addr_offset -1\naddr \n"},
    {"AddressHugeLengthInside", pa::printdlphysaddrack, ctl({0x32, 0xffffffff, 8}),
     "DL_PHYS_ADDR_ACK:  addr_length -1 addr_offset 8\naddr 8:0:0:0\n"},
    {"AddressFieldsMissing", pa::printdlbindack, ctl({0x04, 9}),
     "DL_BIND_ACK:  sap 9 addr_length 0 addr_offset 0\nmax_conind 0 xidtest_flg 0x0\naddr \n"},
    {"InfoAckCutShort", pa::printdlinfoack, ctl({0x03, 100, 1, 2, 5}),
     "DL_INFO_ACK:  max_sdu 100 min_sdu 1\n"
     "addr_length 2 mac_type DL_HDLC current_state DL_UNBOUND\n"
     "sap_length 0 service_mode unknown provider service mode 0x0 qos_length 0\n"
     "qos_offset 0 qos_range_length 0 qos_range_offset 0\n"
     "provider_style unknown provider style 0x0 addr_offset 0 version 0\n"
     "brdcst_addr_length 0 brdcst_addr_offset 0\n"
     // The offset word is missing and reads 0: the two bytes at offset 0.
     "addr 3:0\nbrdcst_addr \n"},
    {"SrcAddressPartlyInside", pa::printdlxidind, ctl({0x2a, 0, 0, 0, 8, 24}, {7, 8, 9}),
     "DL_XID_IND:  flag 0x0 dest_addr_length 0 dest_addr_offset 0\n"
     "src_addr_length 8 src_addr_offset 24\ndest_addr \nsrc_addr 7:8:9\n"},
    {"HalfWordsPastEnd", pa::printdlbindreq, ctl({0x01, 1, 2}, {0x02, 0x00, 0x01}),
     "DL_BIND_REQ:  sap 1 max_conind 2\n"
     "service_mode DL_CLDLS conn_mgmt 0 xidtest_flg 0x0\n"},
    {"EmptyControlPartReadsAsZero", pa::printdlprim, Bytes{}, "DL_INFO_REQ\n"},
};

class Direct : public ::testing::TestWithParam<DirectCase> {};

TEST_P(Direct, PrintsItsExactLines) {
  EXPECT_EQ(print_bounded(GetParam().printer, GetParam().control), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Printers, Direct, ::testing::ValuesIn(direct),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Printers, NegativeControlLengthReadsNothing) {
  // Both words are present, so reading the second would print DL_ATTACH_REQ. A length of -1 must
  // count as nothing received; turned into an unsigned limit it would be huge. print_bounded does
  // not fit here because it derives the length from the bytes.
  const Bytes c = ctl({0x06, 0x0b});
  EXPECT_EQ(patest::capture_stdout([&] { pa::printdlokack(c.data(), -1); }),
            "DL_OK_ACK:  correct_primitive DL_INFO_REQ\n");
}

TEST(Printers, AddressLongerThanTheTextIsCutAtAWholeGroup) {
  Bytes c = ctl({0x1d, 400, 12});
  // All 400 claimed bytes are really there, so the cut comes from the text limit and not from the
  // bounds on the record.
  c.resize(12 + 400, 0xff);
  std::string groups;
  // The first group takes two characters and each further one three, so 341 groups make 2 + 340 *
  // 3 = 1022 characters; one more would make 1025.
  for (int i = 0; i < 341; ++i) groups += i ? ":ff" : "ff";
  EXPECT_EQ(print_bounded(pa::printdlprim, c),
            "DL_ENABMULTI_REQ:  addr_length 400 addr_offset 12\naddr " + groups + "\n");
}

TEST(Printdlprim, PrimitiveWithoutPrinterEndsTheTool) {
  // The gaps between the ranges are codes that have a printer: 0x15, 0x1b to 0x20 and 0x31 to
  // 0x33. A code that gains a printer must leave this list.
  std::vector<std::uint32_t> codes;
  for (std::uint32_t c = 0x0d; c <= 0x14; ++c) codes.push_back(c);  // connection, token
  for (std::uint32_t c = 0x16; c <= 0x1a; ++c) codes.push_back(c);  // reset
  for (std::uint32_t c = 0x21; c <= 0x30; ++c) codes.push_back(c);  // data ack, reply, XID, TEST
  codes.push_back(0x34);
  codes.push_back(0xffffffff);
  for (std::uint32_t code : codes) {
    const Bytes c = ctl({code, 0, 0, 0, 0, 0});
    char expected[80];
    std::snprintf(expected, sizeof expected, "^printdlprim:  unknown primitive type 0x%x\n$", code);
    // The call runs in a child process, so its exit leaves the loop going for the next code. The
    // pattern is matched against stderr and anchored at both ends, so extra output there fails the
    // test.
    EXPECT_EXIT(pa::printdlprim(c.data(), static_cast<int>(c.size())), ::testing::ExitedWithCode(1),
                expected)
        << std::hex << code;
  }
}

}  // namespace
