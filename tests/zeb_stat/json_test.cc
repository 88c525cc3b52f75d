// zeb_stat -j against scripted ports: the output parsed as JSON Lines, every
// field checked by name, type and value, for the one-shot and cleared
// report, the multi-port report and the samples of the periodic display
// (a 32-bit counter wrapping and a counter cleared between two samples).
// Failures keep their texts and statuses, and standard output keeps
// nothing but the objects.
#include <signal.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <ctime>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "portaccess/control.h"
#include "tests/zeb_stat/stat_driver.h"

namespace zeb_stat_test {
namespace {

using nlohmann::json;
using portaccess::S_IOCCLRSTATS;
using portaccess::S_IOCGETMODE;
using portaccess::S_IOCGETSTATS;

/// Every line of out parsed as one object.
std::vector<json> objects(const std::string& out) {
  std::vector<json> v;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    json j = json::parse(line, nullptr, false);
    EXPECT_TRUE(j.is_object()) << "not a JSON object: " << line;
    v.push_back(std::move(j));
  }
  return v;
}

std::set<std::string> keys_of(const json& j) {
  std::set<std::string> k;
  for (const auto& item : j.items()) k.insert(item.key());
  return k;
}

constexpr const char* COUNTER_NAMES[] = {
    "ipack", "opack", "ichar", "ochar", "abort",  "crc",      "cts",  "dcd",   "over",  "under",
    "ierror", "oerror", "nobuf", "ishort", "ilong", "inactive", "idma", "olong", "ohung", "odma"};

/// The twenty counters of r by name, as signed 64-bit values.
std::map<std::string, std::int64_t> counters_of(const port_stats& r) {
  return {{"ipack", r.ipack},       {"opack", r.opack},   {"ichar", r.ichar},   {"ochar", r.ochar},
          {"abort", r.abort},       {"crc", r.crc},       {"cts", r.cts},       {"dcd", r.dcd},
          {"over", r.over},         {"under", r.under},   {"ierror", r.ierror}, {"oerror", r.oerror},
          {"nobuf", r.nobuf},       {"ishort", r.ishort}, {"ilong", r.ilong},
          {"inactive", r.inactive}, {"idma", r.idma},     {"olong", r.olong},   {"ohung", r.ohung},
          {"odma", r.odma}};
}

std::set<std::string> with_counters(std::set<std::string> names) {
  names.insert(std::begin(COUNTER_NAMES), std::end(COUNTER_NAMES));
  return names;
}

const std::set<std::string> REPORT_KEYS =
    with_counters({"time", "port", "unit", "speed", "cleared", "isize", "osize"});
const std::set<std::string> SAMPLE_KEYS = with_counters(
    {"time", "port", "unit", "speed", "interval", "ibits", "obits", "iutil", "outil"});

/// The time stamp: RFC 3339 in UTC with milliseconds, within the run.
void expect_time(const json& j, std::time_t from, std::time_t to) {
  ASSERT_TRUE(j["time"].is_string());
  const std::string t = j["time"].get<std::string>();
  ASSERT_TRUE(std::regex_match(t, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)"))) << t;
  std::tm tm{};
  ASSERT_NE(strptime(t.c_str(), "%Y-%m-%dT%H:%M:%S", &tm), nullptr);
  const std::time_t at = timegm(&tm);
  EXPECT_GE(at, from) << t;
  EXPECT_LE(at, to) << t;
}

/// Every counter present as an integer of the record's value.
void expect_counters(const json& j, const port_stats& want) {
  for (const auto& [name, value] : counters_of(want)) {
    ASSERT_TRUE(j.contains(name)) << name;
    EXPECT_TRUE(j[name].is_number_integer()) << name;
    EXPECT_EQ(j[name].get<std::int64_t>(), value) << name;
  }
}

void expect_port(const json& j, const char* name, int unit, int speed) {
  EXPECT_EQ(j["port"], name);
  EXPECT_TRUE(j["unit"].is_number_integer());
  EXPECT_EQ(j["unit"], unit);
  EXPECT_TRUE(j["speed"].is_number_integer());
  EXPECT_EQ(j["speed"], speed);
}

/// Distinct values in every counter, the largest unsigned and a negative.
const port_stats ALL_COUNTERS{
    .ipack = 4294967295u, .opack = 2,    .ichar = 3000, .ochar = 4,     .abort = 5,    .crc = 6,
    .cts = 7,             .dcd = 8,      .over = 9,     .under = 10,    .ierror = 11,  .oerror = 12,
    .nobuf = 13,          .ishort = 14,  .ilong = 15,   .inactive = 16, .idma = 17,    .olong = 18,
    .ohung = 19,          .odma = -20};

struct ReportCase {
  const char* name;
  std::vector<std::string> args;
  bool cleared;
  std::vector<int> ioctls;
};

void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

const ReportCase REPORT_CASES[] = {
    {"OneShot", {"-j", "kav3"}, false, {S_IOCGETMODE, S_IOCGETSTATS}},
    {"Cleared", {"-c", "kav3", "-j"}, true, {S_IOCGETMODE, S_IOCCLRSTATS, S_IOCGETSTATS}},
    // -f changes only the table: every counter is always there.
    {"FullChangesNothing", {"-j", "-f", "kav3"}, false, {S_IOCGETMODE, S_IOCGETSTATS}},
};

class JsonReport : public ::testing::TestWithParam<ReportCase> {};

TEST_P(JsonReport, OneObjectWithEveryField) {
  const ReportCase& c = GetParam();
  CardDriver d({3});
  d.set_mode(3, mode_at(64000));
  d.set_stats(3, ALL_COUNTERS);
  const std::time_t from = std::time(nullptr);
  const auto r = run_stat(c.args, d.devdir());
  const std::time_t to = std::time(nullptr);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  const auto objs = objects(r.out);
  ASSERT_EQ(objs.size(), 1u) << r.out;
  const json& j = objs[0];
  EXPECT_EQ(keys_of(j), REPORT_KEYS);
  expect_time(j, from, to);
  expect_port(j, "kav3", 3, 64000);
  EXPECT_TRUE(j["cleared"].is_boolean());
  EXPECT_EQ(j["cleared"], c.cleared);
  // The scripted port's clear empties its counters.
  expect_counters(j, c.cleared ? port_stats{} : ALL_COUNTERS);
  EXPECT_EQ(j["isize"], 0);  // 3000 bytes in 4294967295 frames
  EXPECT_EQ(j["osize"], c.cleared ? 0 : 2);
  EXPECT_EQ(d.ioctls(), c.ioctls);
}

INSTANTIATE_TEST_SUITE_P(ZebStat, JsonReport, ::testing::ValuesIn(REPORT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// One object per port found, in the order of the table's lines, without a
// header; the multi-port path keeps its status 1.
TEST(JsonAllPorts, OneObjectPerPort) {
  for (const bool clear : {false, true}) {
    SCOPED_TRACE(clear ? "-c -j -a" : "-j -a");
    CardDriver d({0, 1, 2, 3});
    d.set_mode(2, mode_at(2048000));
    std::vector<std::string> args = {"-j", "-a"};
    if (clear) args.insert(args.begin(), "-c");
    const std::time_t from = std::time(nullptr);
    const auto r = run_stat(args, d.devdir());
    const std::time_t to = std::time(nullptr);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
    const auto objs = objects(r.out);
    ASSERT_EQ(objs.size(), 4u) << r.out;
    for (int u = 0; u < 4; ++u) {
      const json& j = objs[static_cast<std::size_t>(u)];
      EXPECT_EQ(keys_of(j), REPORT_KEYS);
      expect_time(j, from, to);
      const std::string name = "kav" + std::to_string(u);
      expect_port(j, name.c_str(), u, u == 2 ? 2048000 : 9600);
      EXPECT_EQ(j["cleared"], clear);
      expect_counters(j, clear ? port_stats{} : port_stats{.ipack = 1000u + static_cast<unsigned>(u)});
    }
    const auto calls = d.ioctls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), S_IOCCLRSTATS), clear ? 4 : 0);
  }
}

// The samples at an interval of 1 second. The first object holds the
// totals read at the start (interval 0, no rates); each later one the
// change of every counter since the reading before: ipack and ichar pass
// 2^32 and give what they moved, crc is cleared and gives 0, over passes the
// top of the signed range and gives 2; the rates follow the bytes.
TEST(JsonSamples, ChangesAcrossAWrapAndAClear) {
  CardDriver d({0});
  d.set_mode(0, mode_at(64000));
  const port_stats start{.ipack = 7, .ichar = 700, .ochar = 70, .crc = 1, .idma = 3};
  const port_stats base{.ipack = 4294967290u, .opack = 100, .ichar = 4294967000u,
                        .ochar = 1000, .crc = 10, .over = 2147483647, .odma = 5};
  const port_stats next{.ipack = 5, .opack = 110, .ichar = 4000, .ochar = 3000, .crc = 2,
                        .over = -2147483647, .odma = 5};
  d.set_readings(0, {start, base, next});
  testsupport::RunOptions o;
  o.devdir = d.devdir();
  const std::time_t from = std::time(nullptr);
  testsupport::ToolProcess p(testsupport::tool_path("zeb_stat"), {"-j", "kav0", "1"}, o);
  const std::string out = wait_for_lines(p, 3, 30000);
  p.kill(SIGTERM);
  const auto r = p.wait(10000);
  const std::time_t to = std::time(nullptr);
  EXPECT_EQ(r.signal, SIGTERM);
  EXPECT_EQ(r.err, "");

  const auto objs = objects(out);
  ASSERT_EQ(objs.size(), 3u) << out;
  for (const json& j : objs) {
    EXPECT_EQ(keys_of(j), SAMPLE_KEYS);
    expect_time(j, from, to);
    expect_port(j, "kav0", 0, 64000);
    for (const char* rate : {"interval", "ibits", "obits", "iutil", "outil"})
      EXPECT_TRUE(j[rate].is_number_unsigned()) << rate;
  }
  EXPECT_EQ(objs[0]["interval"], 0);
  expect_counters(objs[0], start);
  for (const char* rate : {"ibits", "obits", "iutil", "outil"}) EXPECT_EQ(objs[0][rate], 0) << rate;

  EXPECT_EQ(objs[1]["interval"], 1);
  // 4296 bytes in a second are 34368 bit/s, 53% of 64000; 2000 bytes 16000
  // bit/s, 25%.
  expect_counters(objs[1], port_stats{.ipack = 11, .opack = 10, .ichar = 4296, .ochar = 2000,
                                      .crc = 0, .over = 2});
  EXPECT_EQ(objs[1]["ibits"], 34368);
  EXPECT_EQ(objs[1]["obits"], 16000);
  EXPECT_EQ(objs[1]["iutil"], 53);
  EXPECT_EQ(objs[1]["outil"], 25);

  // The last reading again: nothing moved.
  expect_counters(objs[2], port_stats{});
  EXPECT_EQ(objs[2]["iutil"], 0);
}

// The table is what it was: a counter that passed 2^32 still shows 0 there.
TEST(JsonSamples, TheTableKeepsItsRule) {
  CardDriver d({0});
  d.set_readings(0, {port_stats{}, port_stats{.ipack = 4294967290u}, port_stats{.ipack = 5}});
  testsupport::RunOptions o;
  o.devdir = d.devdir();
  testsupport::ToolProcess p(testsupport::tool_path("zeb_stat"), {"kav0", "1"}, o);
  const std::string out = wait_for_lines(p, 3, 30000);
  p.kill(SIGTERM);
  EXPECT_EQ(p.wait(10000).signal, SIGTERM);
  EXPECT_EQ(out,
            "    speed   ipkts   opkts  undrun  ovrrun   abort     crc   iutil   outil\n"
            "    9600       0       0       0       0       0       0      0%      0%\n"
            "    9600       0       0       0       0       0       0      0%      0%\n");
}

struct AsideCase {
  const char* name;
  std::vector<std::string> args;
  std::string err;
  int status;
  std::size_t objects;  ///< printed before the failure
  void (*setup)(CardDriver&) = nullptr;
};

void PrintTo(const AsideCase& c, std::ostream* os) { *os << c.name; }

// Failures print what they print without -j, with the same status, and
// the diagnostics of -d are as they were; what would go to standard output
// goes to standard error, so standard output holds objects only.
const AsideCase ASIDE_CASES[] = {
    {"GetStats", {"-j", "kav0"},
     "S_IOCGETSTATS: Input/output error\nzeb_stat: can't get stats for kav0\n", 1, 0,
     [](CardDriver& d) {
       d.unit(0).ioctl[S_IOCGETSTATS] = testsupport::IoctlAnswer{.ok = false, .error = EIO};
     }},
    {"SampleRead", {"-j", "kav0", "1"},
     "S_IOCGETSTATS: Input/output error\nzeb_stat: can't get stats for kav0\n", 1, 1,
     [](CardDriver& d) { d.set_readings(0, {port_stats{}, port_stats{}, std::nullopt}); }},
    {"RefusedAttach", {"-j", "kav1"},
     "DL_ERROR_ACK:  error_primitive DL_ATTACH_REQ errno DL_BADPPA unix_errno 0\n"
     "expected DL_OK_ACK got DL_ERROR_ACK\n", 1, 0},
    {"NoUnit", {"-j", "kav"}, "linkprep: missing minor device number\n", 1, 0},
    {"InvalidInput", {"-fc", "-j", "kav0"}, "Invalid input -- -fc.\n", 1, 0},
    {"MultiPortInterval", {"-j", "1", "5"},
     "\nzeb_stat: Can't sample multiple ports simultaneously.\n\n", 1, 1},
    {"Diagnostics", {"-d", "kav0", "-j"},
     "devprefix /dev/kav ppa 0\n"
     "dlokack:returned.\n"
     "length of ioctl = 80.\n"
     "Main:ipack = 1000, opack=0, ichar=0, ochar=0.\n"
     "Main:others.abort=0,crc=0,cts=0,dcd=0,over=0,under=0,ierror=0.oerror=0,nobuf=0,"
     "ishort=0,ilong=0,inactive=0,idma=0,olong=0,ohung=0,odma=0.\n", 0, 1},
};

class JsonAside : public ::testing::TestWithParam<AsideCase> {};

TEST_P(JsonAside, SameTextsOnStandardError) {
  const AsideCase& c = GetParam();
  CardDriver d({0});
  if (c.setup != nullptr) c.setup(d);
  const auto r = run_stat(c.args, d.devdir());
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(objects(r.out).size(), c.objects) << r.out;
}

INSTANTIATE_TEST_SUITE_P(ZebStat, JsonAside, ::testing::ValuesIn(ASIDE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zeb_stat_test
