/*
 * Runs one text command against the simulated hardware and returns a reply with a success flag and
 * text. The command is split into words, the first word selects a handler from a table, and the
 * handler checks its own word count before it looks up the port. Changes to a port are answered
 * with its state line, built after the change so that it shows the result.
 */
#include "kavd/ctl_command.h"

#include <cstdio>
#include <vector>

#include "kavd/clocks.h"
#include "kavd/line_attachment.h"
#include "kavd/line_setup.h"

namespace kavd {

namespace {

using Words = std::vector<std::string_view>;

// The words are views into s, so they hold only while the command text lives. Runs of blanks never
// give an empty word.
Words split(std::string_view s) {
  Words w;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n')) ++i;
    const std::size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '\n') ++i;
    // Trailing blanks leave start at the end of the text, with nothing to add.
    if (i > start) w.push_back(s.substr(start, i - start));
  }
  return w;
}

CtlReply fail(std::string why) { return {false, std::move(why)}; }

/// The port a command names, or nullptr with why set.
Port* port_named(Hardware& hw, std::string_view name, std::string& why) {
  // A name that does not parse and a unit without a port get the same answer.
  const auto unit = parse_unit(name);
  Port* p = unit ? find_port(hw, static_cast<std::uint32_t>(*unit)) : nullptr;
  if (p == nullptr) why = "no port '" + std::string(name) + "'";
  return p;
}

CtlReply line_cmd(Hardware& hw, const Words& w, Time now) {
  if (w.size() != 3) return fail("usage: line PORT ATTACHMENT");
  std::string why;
  Port* p = port_named(hw, w[1], why);
  if (p == nullptr) return fail(why);
  const auto a = parse_line(w[2]);
  // The hint is looked up only for text that was refused, and the colon is left out when there is
  // none.
  if (!a) {
    const std::string_view hint = line_hint(w[2]);
    return fail("bad line attachment '" + std::string(w[2]) + "'" + (hint.empty() ? "" : ": " + std::string(hint)));
  }
  // set_line returns a reason when it refuses the attachment, and that text becomes the reply.
  if (auto e = set_line(hw, *p, *a, now)) return fail(*e);
  return {true, port_state_line(hw, *p)};
}

CtlReply fault_cmd(Hardware& hw, const Words& w, Time) {
  if (w.size() < 3) return fail("usage: fault PORT NAME=RATE... [seed=N] | off");
  std::string why;
  Port* p = port_named(hw, w[1], why);
  if (p == nullptr) return fail(why);
  // All or nothing: a bad word leaves the port's faults as they were.
  FaultSettings f = p->faults;
  // Words are applied to the copy f in turn, each on top of the ones before. If the third fails,
  // the first two are dropped with the copy.
  for (std::size_t i = 2; i < w.size(); ++i)
    if (auto e = apply_fault_word(f, w[i])) return fail(*e);
  p->faults = f;
  return {true, port_state_line(hw, *p)};
}

CtlReply hangup_cmd(Hardware& hw, const Words& w, Time) {
  // The size is tested first because w[2] exists only with three words. Any other third word gets
  // the usage reply.
  const bool data_only = w.size() == 3 && w[2] == "data";
  if (w.size() != 2 && !data_only) return fail("usage: hangup PORT [data]");
  std::string why;
  Port* p = port_named(hw, w[1], why);
  if (p == nullptr) return fail(why);
  const std::size_t n = hangup_port(hw, *p, data_only);
  return {true, "kav" + std::to_string(p->unit) + ": " + std::to_string(n) + " streams hung up\n"};
}

CtlReply show_cmd(Hardware& hw, const Words& w, Time) {
  if (w.size() > 2) return fail("usage: show [PORT]");
  // With a port named, only its line is shown; the trace summary comes only with the full listing.
  if (w.size() == 2) {
    std::string why;
    Port* p = port_named(hw, w[1], why);
    if (p == nullptr) return fail(why);
    return {true, port_state_line(hw, *p)};
  }
  std::string out;
  for (const auto& [unit, p] : hw.ports) out += port_state_line(hw, p);
  char buf[128];
  std::snprintf(buf, sizeof buf, "trace %s verbose=%d waiting=%zu lost=%llu\n", hw.trace.on ? "on" : "off",
                hw.trace.verbose, hw.trace.records.size(), static_cast<unsigned long long>(hw.trace.lost));
  return {true, out + buf};
}

// Handlers share one signature so that the table can hold them; those that do not need the time
// leave it unnamed.
struct Command {
  std::string_view name;
  CtlReply (*run)(Hardware&, const Words&, Time);
};

constexpr Command commands[] = {
    {"line", line_cmd},
    {"fault", fault_cmd},
    {"hangup", hangup_cmd},
    {"show", show_cmd},
};

}  // namespace

std::string port_state_line(const Hardware& hw, const Port& p) {
  // The clock rates are worked out afresh on each call, so they follow the current modes and line
  // attachments. txq counts one more while the transmitter is busy: two queued and busy shows 3.
  char buf[512];
  std::snprintf(buf, sizeof buf,
                "kav%d line=%s txclock=%lld rxclock=%lld txq=%zu streams=%zu cts=%d dcd=%d faults: %s\n", p.unit,
                line_text(p.line).c_str(), static_cast<long long>(tx_clock_rate(hw, p)),
                static_cast<long long>(rx_clock_rate(hw, p)), p.tx.queue.size() + (p.tx.busy ? 1 : 0),
                p.streams.size(), p.cts ? 1 : 0, p.dcd ? 1 : 0, fault_text(p.faults).c_str());
  return buf;
}

CtlReply run_ctl_command(Hardware& hw, std::string_view command, Time now) {
  const Words w = split(command);
  if (w.empty()) return fail("no command given");
  // Names must match exactly, case included. The handler gets all the words, so its arguments
  // start at w[1].
  for (const Command& c : commands)
    if (c.name == w[0]) return c.run(hw, w, now);
  return fail("unknown command '" + std::string(w[0]) + "'");
}

}  // namespace kavd
