/// What is plugged into a port's connector: nothing, a loopback plug, a
/// modem (absorbing or looping), a crossed cable to another port, a far end
/// that talks on its own, or an SDLC secondary station; and its text form
/// as --line and "kavd ctl line" write it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavd {

enum class LineKind {
  none,        ///< nothing attached: frames leave and are lost
  plug,        ///< loopback plug: data and transmit clock come back
  modem,       ///< modem at rate; the far end absorbs every frame
  modem_loop,  ///< the same modem switched to loopback
  cable,       ///< crossed cable to port peer
  talker,      ///< far end sending a frame every period_ms
  sdlc,        ///< SDLC secondary station at address
};

struct LineAttachment {
  LineKind kind = LineKind::none;
  std::int64_t rate = 0;      ///< modem, modem_loop: bit/s of its clocks
  int peer = -1;              ///< cable: unit at the other end
  std::int64_t period_ms = 0; ///< talker
  int address = 0;            ///< sdlc: station address 0 to 255
};

/// Highest clock rate a modem attachment may be given, bit/s.
inline constexpr std::int64_t MAX_LINE_RATE = 10000000;

/// The attachments a connector takes, as kavd's usage lists them (the
/// line breaks and indent are the usage's own); a new kind joins this list
/// and the table in line_attachment.cc.
inline constexpr std::string_view ATTACHMENT_KINDS_USAGE =
    "none, plug, modem:RATE,\n"
    "                 modem-loop:RATE, cable:kavM, talker:MS or sdlc:ADDR";

/// Reads "none", "plug", "modem:RATE", "modem-loop:RATE", "cable:kavN",
/// "talker:MS" or "sdlc:ADDR" (ADDR decimal or 0x hexadecimal, below 256).
/// nullopt for anything else. The cable's peer is not checked here.
std::optional<LineAttachment> parse_line(std::string_view text);

/// What to give instead of a text parse_line refused, when the text names a
/// kind of attachment (the value's range and an example); empty otherwise.
std::string_view line_hint(std::string_view text);

/// What to give instead of a refused --line setting "kavN=ATTACHMENT": the
/// attachment's hint, or an example of a whole setting.
std::string line_setting_hint(std::string_view setting);

/// One "kavN=ATTACHMENT" setting as --line gives it, read.
struct LineSetting {
  int unit = 0;
  LineAttachment attachment;
  std::string text;  ///< as given, for what is said of it
};

/// Reads "kavN=ATTACHMENT"; nullopt when either side is not one. Whether
/// the port is present is seen when the card starts.
std::optional<LineSetting> parse_line_setting(std::string_view text);

/// The text parse_line reads back to the same attachment.
std::string line_text(const LineAttachment& a);

/// Reads a port name "kavN" (or a plain unit number) into N; nullopt when it
/// is neither.
std::optional<int> parse_unit(std::string_view text);

}  // namespace kavd
