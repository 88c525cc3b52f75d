/// The far side of a port's connector: where a frame the port sends goes
/// (lost, looped back, absorbed by a modem's far end, to the port at the
/// other end of a cable, to an SDLC station) and the frames a far end sends
/// of its own accord.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "kavd/hardware.h"

namespace kavd {

/// A frame has left port p on the line at time at (aborted: it ended in an
/// abort sequence after an underrun).
void send_on_line(Hardware& hw, Port& p, Frame frame, Time at, bool aborted);

/// Starts p's far end afresh for the attachment just put on p.line: no
/// answers on their way, a new SDLC station, a talker's first frame a
/// period from now.
void start_far_end(Port& p, Time now);

/// Frames the far end sends, due by now: its answers (within the pass's
/// work), then a talker's frames.
void service_far_end(Hardware& hw, Port& p, Time now);
/// When a frame of the far end next arrives; nullopt when none will.
std::optional<Time> far_end_next(const Port& p);

/// The frame a talker sends as its n-th: "kavd talker" and n in decimal.
Frame talker_frame(std::uint32_t n);

/// The rate a far end's frames come in at on port p: the line's, held to
/// the receive clock's when that is slower (a receiver takes bits no faster
/// than it clocks them in); 0 when neither runs.
std::int64_t far_end_rate(const Hardware& hw, const Port& p);

/// When a talker's next frame has all arrived, the one before having
/// arrived at last: a period later, and never sooner than the next frame
/// takes on a line at rate bit/s (no time with unlimited, or at rate 0).
Time next_talk_arrival(Time last, std::chrono::milliseconds period, std::span<const std::uint8_t> next,
                       std::int64_t rate, bool unlimited);

}  // namespace kavd
