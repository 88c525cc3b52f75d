// zeb_stat -j: the counters as JSON Lines, one flat object per report or
// sample, each written whole and flushed so a reader of a pipe has it at
// once. Names are those of the port_stats record.
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <iterator>

#include "zeb_stat/zeb_stat.h"

namespace zeb_stat {

namespace {

using portaccess::port_stats;

struct UnsignedCounter {
  const char* name;
  std::uint32_t port_stats::*field;
};
struct SignedCounter {
  const char* name;
  std::int32_t port_stats::*field;
};

// The twenty counters in the record's order: four unsigned, sixteen signed.
constexpr UnsignedCounter UNSIGNED_COUNTERS[] = {
    {"ipack", &port_stats::ipack},
    {"opack", &port_stats::opack},
    {"ichar", &port_stats::ichar},
    {"ochar", &port_stats::ochar},
};
constexpr SignedCounter SIGNED_COUNTERS[] = {
    {"abort", &port_stats::abort},   {"crc", &port_stats::crc},
    {"cts", &port_stats::cts},       {"dcd", &port_stats::dcd},
    {"over", &port_stats::over},     {"under", &port_stats::under},
    {"ierror", &port_stats::ierror}, {"oerror", &port_stats::oerror},
    {"nobuf", &port_stats::nobuf},   {"ishort", &port_stats::ishort},
    {"ilong", &port_stats::ilong},   {"inactive", &port_stats::inactive},
    {"idma", &port_stats::idma},     {"olong", &port_stats::olong},
    {"ohung", &port_stats::ohung},   {"odma", &port_stats::odma},
};
static_assert(std::size(UNSIGNED_COUNTERS) + std::size(SIGNED_COUNTERS) ==
              sizeof(port_stats) / sizeof(std::uint32_t));

/// The change of a 32-bit counter: the difference modulo 2^32, read as
/// signed; a negative one (the counter went back) is 0.
std::uint32_t wrapped_change(std::uint32_t base, std::uint32_t now) {
  const auto diff = static_cast<std::int32_t>(now - base);
  return diff < 0 ? 0 : static_cast<std::uint32_t>(diff);
}

/// Text as a JSON string: quotes, backslashes and control characters
/// escaped.
void put_string(std::FILE* to, const char* s) {
  std::fputc('"', to);
  for (; *s != '\0'; ++s) {
    const auto c = static_cast<unsigned char>(*s);
    if (c == '"' || c == '\\')
      std::fprintf(to, "\\%c", c);
    else if (c < 0x20)
      std::fprintf(to, "\\u%04x", c);
    else
      std::fputc(c, to);
  }
  std::fputc('"', to);
}

/// The fields every object opens with: when (RFC 3339, UTC, milliseconds),
/// the port's name and unit, and its speed.
void begin(std::FILE* to, const JsonPort& port) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm utc{};
  gmtime_r(&ts.tv_sec, &utc);
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &utc);
  std::fprintf(to, "{\"time\":\"%s.%03dZ\",\"port\":", when,
               static_cast<int>(ts.tv_nsec / 1000000));
  char name[DEVPREFIX_SIZE + 16];
  std::snprintf(name, sizeof name, "%s%d", port.device, port.unit);
  put_string(to, name);
  std::fprintf(to, ",\"unit\":%d,\"speed\":%d", port.unit, port.speed);
}

void counters(std::FILE* to, const port_stats& r) {
  for (const UnsignedCounter& c : UNSIGNED_COUNTERS)
    std::fprintf(to, ",\"%s\":%u", c.name, r.*c.field);
  for (const SignedCounter& c : SIGNED_COUNTERS)
    std::fprintf(to, ",\"%s\":%d", c.name, r.*c.field);
}

void end(std::FILE* to) {
  std::fputs("}\n", to);
  std::fflush(to);
}

/// Percent of speed that bits per second make; 0 for a speed of 0 or less.
std::uint64_t percent_of(std::uint64_t bits, std::int32_t speed) {
  return speed > 0 ? bits * 100 / static_cast<std::uint64_t>(speed) : 0;
}

}  // namespace

port_stats json_change(const port_stats& base, const port_stats& now) {
  port_stats change{};
  for (const UnsignedCounter& c : UNSIGNED_COUNTERS)
    change.*c.field = wrapped_change(base.*c.field, now.*c.field);
  for (const SignedCounter& c : SIGNED_COUNTERS)
    change.*c.field = static_cast<std::int32_t>(wrapped_change(
        static_cast<std::uint32_t>(base.*c.field), static_cast<std::uint32_t>(now.*c.field)));
  return change;
}

void json_report(std::FILE* to, const JsonPort& port, bool cleared, const port_stats& r) {
  begin(to, port);
  std::fprintf(to, ",\"cleared\":%s", cleared ? "true" : "false");
  counters(to, r);
  std::fprintf(to, ",\"isize\":%u,\"osize\":%u", avgsize(r.ichar, r.ipack, MAX_MRU),
              avgsize(r.ochar, r.opack, MAX_MTU));
  end(to);
}

void json_sample(std::FILE* to, const JsonPort& port, const port_stats& change,
                 unsigned interval) {
  // Rates in 64 bits: no change a 32-bit counter can make overflows them.
  const std::uint64_t ibits = interval > 0 ? std::uint64_t{change.ichar} * 8 / interval : 0;
  const std::uint64_t obits = interval > 0 ? std::uint64_t{change.ochar} * 8 / interval : 0;
  begin(to, port);
  std::fprintf(to, ",\"interval\":%u", interval);
  counters(to, change);
  std::fprintf(to, ",\"ibits\":%llu,\"obits\":%llu,\"iutil\":%llu,\"outil\":%llu",
              static_cast<unsigned long long>(ibits), static_cast<unsigned long long>(obits),
              static_cast<unsigned long long>(percent_of(ibits, port.speed)),
              static_cast<unsigned long long>(percent_of(obits, port.speed)));
  end(to);
}

}  // namespace zeb_stat
