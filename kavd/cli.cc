/*
 * Turns the argument words into an action, its options and, for run and ctl, the command to pass
 * on. A first word of run or ctl picks the action, and that choice decides which options the
 * single loop accepts. Options are consumed left to right through option_value, which moves the
 * shared index past a separate value. The first error ends parsing with a reason in why, and the
 * usage text is printed from three pieces.
 */
#include "kavd/cli.h"

#include <string_view>

#include "kavd/card_list.h"
#include "kavd/line_attachment.h"

namespace kavd {

namespace {

/// The usage up to the list of attachments, and what follows it.
constexpr std::string_view usage_head =
    "usage: kavd [--devdir DIR] [--cards LIST] [--line kavN=ATTACHMENT]... [--unlimited]\n"
    "            [--threads N]\n"
    "       kavd run [--cards LIST] [--line kavN=ATTACHMENT]... [--unlimited] [--threads N]\n"
    "                -- COMMAND [ARGS...]\n"
    "       kavd ctl [--devdir DIR] COMMAND [ARGS...]\n"
    "       kavd --help\n"
    "  --devdir DIR   create the device nodes in DIR (default /dev)\n"
    "  --cards LIST   first unit number of each card, comma-separated (default 0)\n"
    "  --line kavN=ATTACHMENT\n"
    "                 what port kavN's connector has: ";
constexpr std::string_view usage_tail =
    " (default none)\n"
    "  --unlimited    lines carry frames in no time\n"
    "  --threads N    serve the cards from N threads, each a group of cards (1 to 64;\n"
    "                 default one per processor, at most 8; never more than cards)\n"
    "  ctl commands:  line PORT ATTACHMENT | fault PORT NAME=RATE... [seed=N] | fault PORT off\n"
    "                 | hangup PORT [data] | show [PORT]\n";

/// Takes the value of --name, given as "--name=V" or "--name V".
bool option_value(const std::vector<std::string>& args, std::size_t& i, const std::string& name,
                  std::string& value, bool& missing) {
  // True means args[i] is this option, even when its value is absent, so callers must test missing
  // before they use value. An empty value as in "--cards=" does not count as missing.
  const std::string& a = args[i];
  if (a == name) {
    if (i + 1 >= args.size()) {
      missing = true;
      return true;
    }
    // Leaves i on the value, so the caller's loop steps past it. The next word is taken whatever
    // it looks like: "--cards --unlimited" reads "--unlimited" as the list.
    value = args[++i];
    return true;
  }
  // The "=" is part of the match, so a longer option name that merely begins with this one is not
  // taken.
  if (a.starts_with(name + "=")) {
    value = a.substr(name.size() + 1);
    return true;
  }
  return false;
}

/// Reads a --threads value: a plain number from 1 to MAX_THREADS.
std::optional<unsigned> thread_count(const std::string& v) {
  // At most two digits reach stoul, so it can neither throw nor overflow; "007" is refused for its
  // length.
  if (v.empty() || v.size() > 2 || v.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const auto n = static_cast<unsigned>(std::stoul(v));
  if (n < 1 || n > MAX_THREADS) return std::nullopt;
  return n;
}

}  // namespace

std::optional<CommandLine> parse_command_line(const std::vector<std::string>& args, std::string& why) {
  CommandLine cl;
  std::size_t i = 0;
  if (!args.empty() && args[0] == "run") {
    cl.action = Action::run;
    i = 1;
  } else if (!args.empty() && args[0] == "ctl") {
    cl.action = Action::ctl;
    i = 1;
  }
  // Under ctl the card options are skipped below and end up as unknown arguments.
  const bool card = cl.action != Action::ctl;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string value;
    bool missing = false;
    // Wins over whatever follows, but not over an error in an earlier word. After the command of
    // run or ctl has begun it is no longer seen here and belongs to that command.
    if (a == "--help" || a == "-h") {
      cl.action = Action::help;
      return cl;
    }
    // Steps over the separator so that it does not become the command's first word; a command may
    // then begin with "-".
    if (cl.action != Action::serve && a == "--") {
      ++i;
      break;
    }
    if (card && option_value(args, i, "--cards", value, missing)) {
      if (missing) {
        why = "option --cards needs a list";
        return std::nullopt;
      }
      // Only the syntax is judged here: "0,2" passes although those cards overlap, which is for
      // check_cards to find.
      auto cards = parse_card_list(value);
      if (!cards) {
        why = "bad card list '" + value + "': give first unit numbers such as 0,8";
        return std::nullopt;
      }
      cl.opts.cards = *cards;
      continue;
    }
    if (card && option_value(args, i, "--line", value, missing)) {
      if (missing) {
        why = "option --line needs a setting such as kav1=plug";
        return std::nullopt;
      }
      auto setting = parse_line_setting(value);
      if (!setting) {
        why = "bad line setting '" + value + "': " + line_setting_hint(value);
        return std::nullopt;
      }
      // Repeated --line options add up in the order given, whereas a later --cards or --threads
      // replaces the earlier one.
      cl.opts.lines.push_back(std::move(*setting));
      continue;
    }
    if (card && option_value(args, i, "--threads", value, missing)) {
      const auto n = missing ? std::nullopt : thread_count(value);
      if (!n) {
        why = "option --threads needs a number of threads from 1 to " + std::to_string(MAX_THREADS);
        return std::nullopt;
      }
      cl.opts.threads = *n;
      continue;
    }
    if (card && a == "--unlimited") {
      cl.opts.unlimited = true;
      continue;
    }
    // run does not take --devdir, so there it is refused as unknown.
    if (cl.action != Action::run && option_value(args, i, "--devdir", value, missing)) {
      if (missing || value.empty()) {
        why = "option --devdir needs a directory";
        return std::nullopt;
      }
      cl.opts.devdir = value;
      cl.devdir_given = true;
      continue;
    }
    // For run and ctl the first bare word starts the command: "run --cards 0,8 ls -l" stops at
    // "ls" and leaves "-l" to it. When serving, a bare word is an error.
    if (cl.action != Action::serve && !a.starts_with("-")) break;
    why = "unknown argument '" + a + "'";
    return std::nullopt;
  }
  if (cl.action != Action::serve) {
    // i may equal args.size() here, which gives an empty command and the refusal below.
    cl.command.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    if (cl.command.empty()) {
      why = cl.action == Action::run ? "run needs a command" : "ctl needs a command";
      return std::nullopt;
    }
  }
  return cl;
}

void print_usage(std::FILE* to) {
  for (const std::string_view part : {usage_head, ATTACHMENT_KINDS_USAGE, usage_tail})
    std::fwrite(part.data(), 1, part.size(), to);
}

}  // namespace kavd
