#include "kavd/cli.h"

#include "kavd/card_list.h"

namespace kavd {

const char usage_text[] =
    "usage: kavd [--devdir DIR] [--cards LIST]\n"
    "       kavd run [--cards LIST] -- COMMAND [ARGS...]\n"
    "       kavd --help\n"
    "  --devdir DIR   create the device nodes in DIR (default /dev)\n"
    "  --cards LIST   first unit number of each card, comma-separated (default 0)\n";

namespace {

/// Takes the value of --name, given as "--name=V" or "--name V".
bool option_value(const std::vector<std::string>& args, std::size_t& i, const std::string& name,
                  std::string& value, bool& missing) {
  const std::string& a = args[i];
  if (a == name) {
    if (i + 1 >= args.size()) {
      missing = true;
      return true;
    }
    value = args[++i];
    return true;
  }
  if (a.starts_with(name + "=")) {
    value = a.substr(name.size() + 1);
    return true;
  }
  return false;
}

}  // namespace

std::optional<CommandLine> parse_command_line(const std::vector<std::string>& args, std::string& why) {
  CommandLine cl;
  std::size_t i = 0;
  if (!args.empty() && args[0] == "run") {
    cl.action = Action::run;
    i = 1;
  }
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string value;
    bool missing = false;
    if (a == "--help" || a == "-h") {
      cl.action = Action::help;
      return cl;
    }
    if (cl.action == Action::run && a == "--") {
      ++i;
      break;
    }
    if (option_value(args, i, "--cards", value, missing)) {
      if (missing) {
        why = "option --cards needs a list";
        return std::nullopt;
      }
      auto cards = parse_card_list(value);
      if (!cards) {
        why = "bad card list '" + value + "': give first unit numbers such as 0,8";
        return std::nullopt;
      }
      cl.opts.cards = *cards;
      continue;
    }
    if (cl.action == Action::serve && option_value(args, i, "--devdir", value, missing)) {
      if (missing || value.empty()) {
        why = "option --devdir needs a directory";
        return std::nullopt;
      }
      cl.opts.devdir = value;
      continue;
    }
    if (cl.action == Action::run && !a.starts_with("-")) break;
    why = "unknown argument '" + a + "'";
    return std::nullopt;
  }
  if (cl.action == Action::run) {
    cl.command.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    if (cl.command.empty()) {
      why = "run needs a command";
      return std::nullopt;
    }
  }
  return cl;
}

}  // namespace kavd
