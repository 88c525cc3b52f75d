// Tool start to finish. The programs run interleaved, one of each per
// round, so that a change in the machine's load falls on all of them alike.
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "bench/measure.h"
#include "bench/placement.h"
#include "bench/rounds.h"

namespace bench {

namespace {

constexpr int WARMUP = 10;
constexpr int ROUNDS = 600;

struct Program {
  const char* label;
  std::vector<std::string> args;  ///< after the program's name
  bool trace;                     ///< served by the trace driver, else kavd
  int status;                     ///< the exit status its manual gives
  std::vector<double> times = {};
};

}  // namespace

RunResult run_expecting(const Spawn& s, int want) {
  const RunResult r = run(s);
  if (r.status != want) {
    std::string cmd;
    for (const auto& a : s.argv) cmd += (cmd.empty() ? "" : " ") + a;
    throw std::runtime_error(cmd + fmt(": exit status %d, expected %d", r.status, want));
  }
  return r;
}

void measure_start(Context& ctx) {
  ScratchDir dir;
  const std::string card = dir / "card", trace = dir / "trace";
  std::filesystem::create_directory(card);
  std::filesystem::create_directory(trace);
  const Placed placed;
  const Placement& where = placed.where();
  Background kavd({{ctx.program("kavd"), "--devdir", card}, "", "/dev/null", "/dev/null", where.driver}, card + "/kav");
  Background driver({{ctx.program("trace_driver"), trace, "1"}, "", "/dev/null", "/dev/null", where.driver},
                    trace + "/kav");

  std::vector<Program> progs = {
      {"trivial", {}, false, 0},
      {"trivial_cxx", {}, false, 0},
      {"attach_only", {}, false, 0},
      {"zeb_init", {"kav0"}, false, 0},
      {"zeb_stat", {"kav0"}, false, 0},
      {"zeb_trace", {}, true, 0},
      // The tools' exchanges and reports straight on the socket.
      {"request_client", {"init"}, false, 0},
      {"request_client", {"stat"}, false, 0},
  };
  constexpr std::size_t TOOLS_END = 6;  // progs[3..6) are the tools
  // Each round runs the programs in a new order, drawn from a fixed seed, so
  // that every program takes every place of a round and follows every other
  // program about equally often: the first after a tool's exit pays for what
  // the drivers still do for it, and a fixed order gave each program the
  // same predecessor every time (zeb_init always after attach_only, its
  // reference always after zeb_trace, which kavd does not serve).
  const auto measure = [&](std::size_t k) {
    const Program& p = progs[k];
    // Output to /dev/null: creating and truncating a file for every run
    // cost more than the runs themselves on a busy machine.
    Spawn s{{ctx.program(p.label)}, p.trace ? trace : card};
    s.argv.insert(s.argv.end(), p.args.begin(), p.args.end());
    return run_expecting(s, p.status).seconds;
  };
  // Runs of a millisecond: too short for the load to be read over each.
  const RoundResults res = run_rounds(progs.size(), RoundPlan{WARMUP, ROUNDS}, measure);
  for (std::size_t k = 0; k < progs.size(); ++k) progs[k].times = res.values[k];
  // zeb_trace must print its one record before the refusal ends it.
  run_expecting({{ctx.program("zeb_trace")}, trace, dir / "zeb_trace.out", dir / "err"}, 0);
  const std::string out = read_file(dir / "zeb_trace.out");
  if (out.find("Rcvd IOCTL") == std::string::npos)
    throw std::runtime_error("zeb_trace printed no record: " + out);

  const double trivial = median(progs[0].times);
  const double cxx = median(progs[1].times);
  const double attach = median(progs[2].times);
  const std::string m = "1 start to finish";
  for (std::size_t i = 3; i < TOOLS_END; ++i) {
    const Program& p = progs[i];
    std::string name = p.label;
    for (const auto& a : p.args) name += " " + a;
    if (p.trace) name += " (1 record)";
    const double t = median(p.times);
    ctx.rows.push_back({m, "`" + name + "`", fmt("%.3f ms", t * 1e3), "trivial program",
                        fmt("%.3f ms", trivial * 1e3), t / trivial, "<= 2.00",
                        fmt("against the trivial program linked with the C++ runtime (%.3f ms): %.2fx; "
                            "against open and attach alone (%.3f ms): %.2fx",
                            cxx * 1e3, t / cxx, attach * 1e3, t / attach)});
  }
  // Each control tool against its exchanges alone, linked the same way.
  for (const auto& [tool, client] : {std::pair<std::size_t, std::size_t>{3, 6}, {4, 7}}) {
    const Program& p = progs[tool];
    const Program& c = progs[client];
    const double t = median(p.times), r = median(c.times);
    const Spread ratio = ratio_spread(p.times, c.times);  // round by round
    Spawn ts{{ctx.program(p.label)}, card};
    ts.argv.insert(ts.argv.end(), p.args.begin(), p.args.end());
    Spawn cs{{ctx.program(c.label)}, card};
    cs.argv.insert(cs.argv.end(), c.args.begin(), c.args.end());
    const long tc = system_calls(ts), cc = system_calls(cs);
    ctx.rows.push_back({m, fmt("`%s %s`", p.label, p.args[0].c_str()), fmt("%.3f ms", t * 1e3),
                        "the same exchanges and report on the socket (`request_client " + c.args[0] + "`)",
                        fmt("%.3f ms", r * 1e3), ratio.median, "<= 1.10",
                        ratio_note(ratio, p.times.size(), t / r) + "; " + where.describe() +
                            (tc < 0 || cc < 0 ? std::string() : fmt("; system calls in all: %ld against %ld", tc, cc))});
  }
  std::vector<double> mibs;
  for (std::size_t i = 0; i < TOOLS_END; ++i) {
    const Program& p = progs[i];
    Spawn s{{ctx.program(p.label)}, p.trace ? trace : card, dir / "out", dir / "err"};
    s.argv.insert(s.argv.end(), p.args.begin(), p.args.end());
    mibs.push_back(static_cast<double>(peak_rss_kib(s)) / 1024);
  }
  const double trivial_mib = mibs[0];
  for (std::size_t i = 3; i < TOOLS_END; ++i) {
    const Program& p = progs[i];
    const double mib = mibs[i];
    ctx.memory.push_back({"6 memory", fmt("`%s` peak RSS", p.label), fmt("%.2f MiB", mib),
                          "the 4 MiB goal", "4.00 MiB", mib / 4.0, "<= 1.00",
                          fmt("trivial program: %.2f MiB; linked with the C++ runtime: %.2f MiB", trivial_mib,
                              mibs[1])});
  }
}

}  // namespace bench
