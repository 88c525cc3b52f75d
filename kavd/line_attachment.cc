/*
 * Turns the text form of an attachment into a LineAttachment and back. A setting is split at its
 * first '=', the left side read as a unit and the right side matched by name against the kinds
 * table, whose entry says whether a value must follow the colon. Each kind then checks its own
 * range. When a text is refused, the caller gets only nullopt, and the hint functions look the
 * name up again in the same table to say what would be accepted.
 */
#include "kavd/line_attachment.h"

#include <cstdio>

namespace kavd {

namespace {

/// A plain decimal number of at most nine digits, or with hex a "0x" one.
std::optional<std::int64_t> number(std::string_view s, bool hex) {
  int base = 10;
  if (hex && s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  // Nine digits cannot overflow the int64: in hex they reach 36 bits. The limit also gives the
  // talker its top period, 999999999 ms. Leading zeros count as digits.
  if (s.empty() || s.size() > 9) return std::nullopt;
  std::int64_t v = 0;
  for (const char c : s) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    // Signs, spaces and a bare "0x" end here too, so no result is negative.
    if (d < 0) return std::nullopt;
    // For "0xc1": 12, then 12 * 16 + 1 = 193.
    v = v * base + d;
  }
  return v;
}

struct KindName {
  LineKind kind;
  std::string_view name;
  bool has_value;
  std::string_view hint;  ///< what a refused setting of this kind is told
};

constexpr KindName kinds[] = {
    {LineKind::none, "none", false, "none takes no value"},
    {LineKind::plug, "plug", false, "plug takes no value"},
    {LineKind::modem, "modem", true, "a modem's rate lies from 1 to 10000000 bit/s, such as modem:64000"},
    {LineKind::modem_loop, "modem-loop", true,
     "a modem's rate lies from 1 to 10000000 bit/s, such as modem-loop:64000"},
    {LineKind::cable, "cable", true, "a cable goes to a port, such as cable:kav1"},
    {LineKind::talker, "talker", true, "a talker's period lies from 1 to 999999999 ms, such as talker:50"},
    {LineKind::sdlc, "sdlc", true, "a station's address lies from 0 to 255 (0xff), such as sdlc:0xc1"},
};

// The hints name the limits parse_line applies.
static_assert(MAX_LINE_RATE == 10000000);

}  // namespace

std::optional<int> parse_unit(std::string_view text) {
  if (text.starts_with("kav")) text.remove_prefix(3);
  const auto n = number(text, false);
  // The bound keeps the cast to int exact; whether such a port exists is for the caller to find
  // out.
  if (!n || *n > 1000000) return std::nullopt;
  return static_cast<int>(*n);
}

std::optional<LineAttachment> parse_line(std::string_view text) {
  const std::size_t colon = text.find(':');
  const std::string_view name = text.substr(0, colon);
  const std::string_view value = colon == std::string_view::npos ? std::string_view{} : text.substr(colon + 1);
  for (const KindName& k : kinds) {
    if (k.name != name) continue;
    // Refuses both "plug:" and "modem": the colon itself decides, even with nothing after it.
    if (k.has_value != (colon != std::string_view::npos)) return std::nullopt;
    LineAttachment a;
    a.kind = k.kind;
    switch (k.kind) {
      case LineKind::none:
      case LineKind::plug:
        return a;
      case LineKind::modem:
      case LineKind::modem_loop: {
        const auto r = number(value, false);
        if (!r || *r < 1 || *r > MAX_LINE_RATE) return std::nullopt;
        a.rate = *r;
        return a;
      }
      case LineKind::cable: {
        // parse_unit would also take a bare number, so the prefix is required here: "cable:1" is
        // refused, "cable:kav1" gives peer 1.
        if (!value.starts_with("kav")) return std::nullopt;
        const auto u = parse_unit(value);
        if (!u) return std::nullopt;
        a.peer = *u;
        return a;
      }
      case LineKind::talker: {
        const auto ms = number(value, false);
        if (!ms || *ms < 1) return std::nullopt;
        a.period_ms = *ms;
        return a;
      }
      case LineKind::sdlc: {
        const auto addr = number(value, true);
        if (!addr || *addr > 255) return std::nullopt;
        a.address = static_cast<int>(*addr);
        return a;
      }
    }
  }
  return std::nullopt;
}

// Looks only at the name before the colon, so "modem:0" still finds the modem's hint.
std::string_view line_hint(std::string_view text) {
  const std::string_view name = text.substr(0, text.find(':'));
  for (const KindName& k : kinds)
    if (k.name == name) return k.hint;
  return {};
}

std::string line_setting_hint(std::string_view setting) {
  const std::size_t eq = setting.find('=');
  const std::string_view hint = eq == std::string_view::npos ? std::string_view{} : line_hint(setting.substr(eq + 1));
  // Without an '=' or a known kind there is no hint, and the example of a whole setting stands in.
  return hint.empty() ? "give such as kav1=plug" : std::string(hint);
}

std::optional<LineSetting> parse_line_setting(std::string_view text) {
  const std::size_t eq = text.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  const auto unit = parse_unit(text.substr(0, eq));
  const auto a = parse_line(text.substr(eq + 1));
  if (!unit || !a) return std::nullopt;
  return LineSetting{*unit, *a, std::string(text)};
}

std::string line_text(const LineAttachment& a) {
  switch (a.kind) {
    case LineKind::none:
      return "none";
    case LineKind::plug:
      return "plug";
    case LineKind::modem:
      return "modem:" + std::to_string(a.rate);
    case LineKind::modem_loop:
      return "modem-loop:" + std::to_string(a.rate);
    case LineKind::cable:
      return "cable:kav" + std::to_string(a.peer);
    case LineKind::talker:
      return "talker:" + std::to_string(a.period_ms);
    case LineKind::sdlc: {
      char buf[16];
      // An address of 0 to 255 gives nine characters, as in "sdlc:0xc1", which fit the buffer with
      // the terminator.
      std::snprintf(buf, sizeof buf, "sdlc:0x%02x", a.address);
      return buf;
    }
  }
  return "none";
}

}  // namespace kavd
