// sdlc_send as a user runs it: --help and bad arguments, an exchange with a
// station on the simulated card, and the hint when no station answers.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "kavd/simulator.h"
#include "tests/support/param_name.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_dir.h"
#include "tests/support/line_settings.h"

namespace {

constexpr char synopsis[] = "usage: sdlc_send [PORT [ADDRESS]]\n";

struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  const char* reason;  ///< the first line on standard error
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class SdlcSendUsageTest : public ::testing::TestWithParam<UsageCase> {};

// A usage error says why and shows the synopsis, sends nothing and exits 2
// (no device directory exists, so an attempt to open a port would show).
TEST_P(SdlcSendUsageTest, SaysWhyAndShowsTheSynopsis) {
  testsupport::RunOptions o;
  o.devdir = "/nonexistent";
  const auto r = testsupport::run_tool("sdlc_send", GetParam().args, o);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, std::string(GetParam().reason) + "\n" + synopsis);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, SdlcSendUsageTest,
    ::testing::Values(UsageCase{"UnknownOption", {"-x"}, "sdlc_send: unknown option '-x'"},
                      UsageCase{"LongOption", {"kav1", "--verbose"}, "sdlc_send: unknown option '--verbose'"},
                      UsageCase{"NegativeAddress", {"kav1", "-1"}, "sdlc_send: unknown option '-1'"},
                      UsageCase{"ThreeWords", {"kav1", "0xc1", "more"}, "sdlc_send: too many arguments"},
                      UsageCase{"WordAddress",
                                {"kav1", "zz"},
                                "sdlc_send: bad station address 'zz': give 0 to 255, such as 0xc1"},
                      UsageCase{"AddressTooHigh",
                                {"kav1", "256"},
                                "sdlc_send: bad station address '256': give 0 to 255, such as 0xc1"},
                      UsageCase{"HexTooHigh",
                                {"kav1", "0x100"},
                                "sdlc_send: bad station address '0x100': give 0 to 255, such as 0xc1"},
                      UsageCase{"TrailingText",
                                {"kav1", "12k"},
                                "sdlc_send: bad station address '12k': give 0 to 255, such as 0xc1"},
                      UsageCase{"EmptyAddress", {"kav1", ""}, "sdlc_send: bad station address '': give 0 to 255, such as 0xc1"}),
    testsupport::param_name);

TEST(SdlcSendTest, HelpPrintsTheUsageOnStandardOutput) {
  for (const char* help : {"--help", "-h"}) {
    const auto r = testsupport::run_tool("sdlc_send", {"kav1", help});
    EXPECT_EQ(r.status, 0) << help;
    EXPECT_EQ(r.err, "") << help;
    EXPECT_EQ(r.out.rfind(synopsis, 0), 0u) << r.out;
    EXPECT_NE(r.out.find("sdlc:ADDRESS"), std::string::npos) << r.out;
  }
}

/// A simulated card in a private directory with kav1's far end as given.
struct Card {
  explicit Card(const std::string& line) : sim(options(dir.path(), line)) {}
  static kavd::Options options(const std::string& devdir, const std::string& line) {
    kavd::Options o;
    o.devdir = devdir;
    o.lines = testsupport::line_settings({"kav1=" + line});
    return o;
  }
  testsupport::RunOptions run() const {
    testsupport::RunOptions o;
    o.devdir = dir.path();
    return o;
  }
  testsupport::TempDir dir;
  kavd::BackgroundSimulator sim;
};

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(SdlcSendTest, EveryCommandOfTheExchangeIsAnsweredByTheStation) {
  Card card("sdlc:0xc2");
  const auto r = testsupport::run_tool("sdlc_send", {"kav1", "194"}, card.run());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind("SNRM\n  sent: c2 93\n  got:  c2 73\n", 0), 0u) << r.out;
  EXPECT_EQ(count(r.out, "  sent:"), count(r.out, "  got: "));
  EXPECT_EQ(count(r.out, "no answer"), 0u);
}

// With no station the exchange still runs its course (every command
// unanswered, status 1), and standard error says once what the port lacks.
TEST(SdlcSendTest, NoStationGivesOneHintNamingTheFarEndNeeded) {
  Card card("none");
  const auto r = testsupport::run_tool("sdlc_send", {"kav1"}, card.run());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "sdlc_send: no station answers on kav1: the port needs an SDLC station at address 0xc1 at its far end "
            "(kavd ctl line kav1 sdlc:0xc1)\n");
  EXPECT_EQ(count(r.out, "  no answer\n"), count(r.out, "  sent:"));
  EXPECT_GT(count(r.out, "  sent:"), 0u);
}

// A station at another address answers nothing either: the hint names the
// address that was asked for.
TEST(SdlcSendTest, StationAtAnotherAddressGivesTheHintForTheAddressAsked) {
  Card card("sdlc:0xc1");
  const auto r = testsupport::run_tool("sdlc_send", {"kav1", "0x05"}, card.run());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "sdlc_send: no station answers on kav1: the port needs an SDLC station at address 0x05 at its far end "
            "(kavd ctl line kav1 sdlc:0x05)\n");
}

}  // namespace
