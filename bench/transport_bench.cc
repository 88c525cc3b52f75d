// In-process micro measurements of the transport, with Google Benchmark:
// one round trip of a raw SOCK_SEQPACKET socket pair (the machine's floor),
// an I_STR request through the stream layer to the simulator, and a frame
// written and read back on a port looping on an unlimited line. Prints
// Google Benchmark's own report on standard error and a Markdown table of
// each figure against the raw round trip on standard output.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/process.h"
#include "bench/report.h"
#include "kavd/simulator.h"
#include "portaccess/control.h"
#include "portaccess/dlpi.h"
#include "portaccess/scc_mode.h"
#include "streams/stream.h"
#include "streams/wire.h"

namespace {

namespace pa = portaccess;

/// A simulator in a scratch directory, which the stream layer is pointed at.
struct Card {
  bench::ScratchDir dir;
  kavd::BackgroundSimulator sim;
  explicit Card(bool unlimited) : sim(kavd::Options{dir.path(), {0}, unlimited, {}}) {
    ::setenv("KAV_DEVDIR", dir.path().c_str(), 1);
  }
};

/// A clone stream attached to port 0; ends the program when that fails.
int attached_stream() {
  const int fd = streams::open("/dev/kav", O_RDWR);
  dl_attach_req_t req{DL_ATTACH_REQ, 0};
  streams::strbuf ctl{0, sizeof req, reinterpret_cast<char*>(&req)};
  char ack[64];
  streams::strbuf reply{sizeof ack, 0, ack};
  int flags = 0;
  if (fd < 0 || streams::putmsg(fd, &ctl, nullptr, 0) < 0 || streams::getmsg(fd, &reply, nullptr, &flags) < 0) {
    std::perror("transport_bench: attach");
    std::exit(1);
  }
  return fd;
}

void BM_seqpacket_round_trip(benchmark::State& state) {
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) {
    state.SkipWithError("socketpair failed");
    return;
  }
  // The far end answers every packet with one of the size of an IOCACK of
  // 12 bytes, as a driver answering S_IOCGETMODE would.
  std::thread echo([fd = sv[1]] {
    std::vector<std::uint8_t> buf(streams::wire::MAX_RECORD);
    while (::recv(fd, buf.data(), buf.size(), 0) > 0)
      if (::send(fd, buf.data(), streams::wire::HEADER_SIZE + 12, MSG_NOSIGNAL) < 0) break;
  });
  std::vector<std::uint8_t> out(streams::wire::HEADER_SIZE + 12), in(streams::wire::MAX_RECORD);
  for (auto _ : state) {
    ::send(sv[0], out.data(), out.size(), MSG_NOSIGNAL);
    benchmark::DoNotOptimize(::recv(sv[0], in.data(), in.size(), 0));
  }
  ::shutdown(sv[0], SHUT_RDWR);
  echo.join();
  ::close(sv[0]);
  ::close(sv[1]);
}
BENCHMARK(BM_seqpacket_round_trip)->UseRealTime();

void BM_istr_getmode_kavd(benchmark::State& state) {
  Card card(false);
  const int fd = attached_stream();
  for (auto _ : state) {
    pa::scc_mode m{};
    streams::strioctl io{pa::S_IOCGETMODE, -1, sizeof m, reinterpret_cast<char*>(&m)};
    if (streams::ioctl(fd, I_STR, &io) < 0) {
      state.SkipWithError("S_IOCGETMODE failed");
      break;
    }
    benchmark::DoNotOptimize(m);
  }
  streams::close(fd);
}
BENCHMARK(BM_istr_getmode_kavd)->UseRealTime();

void BM_frame_loop_unlimited(benchmark::State& state) {
  Card card(true);
  const int ctl = attached_stream();
  pa::scc_mode m{pa::CLK_BAUD, pa::CLK_BAUD, 0, pa::CONN_LOOPBACK, 64000, 0};
  streams::strioctl io{pa::S_IOCSETMODE, -1, sizeof m, reinterpret_cast<char*>(&m)};
  const int data = streams::open("/dev/kav0", O_RDWR);
  if (streams::ioctl(ctl, I_STR, &io) < 0 || data < 0) {
    state.SkipWithError("loopback set-up failed");
    return;
  }
  std::vector<char> frame(static_cast<std::size_t>(state.range(0)), 'f'), in(frame.size() + 1);
  for (auto _ : state) {
    if (streams::write(data, frame.data(), frame.size()) != state.range(0) ||
        streams::read(data, in.data(), in.size()) != state.range(0)) {
      state.SkipWithError("frame lost");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  streams::close(data);
  streams::close(ctl);
}
BENCHMARK(BM_frame_loop_unlimited)->Arg(100)->Arg(1600)->UseRealTime();

/// Google Benchmark's console report, keeping each run's time per iteration.
class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred)
        ns_[r.benchmark_name()] = r.GetAdjustedRealTime() * ns_per_unit(r.time_unit);
    ConsoleReporter::ReportRuns(runs);
  }
  const std::map<std::string, double>& ns() const { return ns_; }

 private:
  static double ns_per_unit(benchmark::TimeUnit u) {
    switch (u) {
      case benchmark::kSecond: return 1e9;
      case benchmark::kMillisecond: return 1e6;
      case benchmark::kMicrosecond: return 1e3;
      default: return 1;
    }
  }
  std::map<std::string, double> ns_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Collector collector;
  collector.SetOutputStream(&std::cerr);
  collector.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();

  const auto& ns = collector.ns();
  const auto raw = ns.find("BM_seqpacket_round_trip/real_time");
  if (raw == ns.end()) return 1;
  struct Figure {
    const char* name;
    const char* subject;
  };
  constexpr Figure FIGURES[] = {
      {"BM_istr_getmode_kavd/real_time", "I_STR S_IOCGETMODE to kavd, stream layer"},
      {"BM_frame_loop_unlimited/100/real_time", "100-byte frame out and back, unlimited loop"},
      {"BM_frame_loop_unlimited/1600/real_time", "1600-byte frame out and back, unlimited loop"},
  };
  std::vector<bench::Row> rows;
  for (const Figure& f : FIGURES) {
    const auto it = ns.find(f.name);
    if (it == ns.end()) continue;
    rows.push_back({"micro", f.subject, bench::fmt("%.2f us", it->second / 1e3),
                    "raw SEQPACKET round trip between two threads", bench::fmt("%.2f us", raw->second / 1e3),
                    it->second / raw->second, "", "time per operation; ratio is the cost over the floor"});
  }
  std::fputs(bench::markdown(rows).c_str(), stdout);
  return 0;
}
