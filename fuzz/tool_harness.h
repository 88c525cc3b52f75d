/// Runs a tool's main in-process on one fuzzer input, against the scripted
/// driver (scripted_driver.h). The input holds the command line, the
/// standard input and the driver's script:
///
///     ARGUMENTS \0 STANDARD-INPUT \0 DRIVER-SCRIPT
///
/// ARGUMENTS are separated by newlines (an empty line is an empty
/// argument; a final newline ends the last one); the sections a short input
/// lacks are empty. Each argument is a buffer of its own, exactly as long as
/// its text, so reading past its end is caught.
///
/// The tool ends as it would as a program: by returning from main or by
/// exit(), which the target is linked to take back here (the tool's frames
/// are abandoned, as exit abandons them). sleep() returns at once. Its
/// standard output and error go to memory. A run must end with status 0 or
/// 1, and a run that ends with 1 must have said something; anything else
/// aborts, as a memory fault does. With FUZZ_SHOW_RUN set in the
/// environment each run's command line, output and status are shown on the
/// fuzzer's standard error (for replaying an input by hand).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace fuzz {

/// The values of a tool's settings and buffers as the program starts with
/// them, taken before the first run and put back before every run, so each
/// input starts from a fresh program.
class Snapshot {
 public:
  /// The snapshot of every variable named.
  template <typename... T>
  static Snapshot of(T&... vars) {
    Snapshot s;
    (s.keep(vars), ...);
    return s;
  }

  template <typename T>
  void keep(T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    const auto* p = reinterpret_cast<const unsigned char*>(&v);
    saved_.push_back({&v, std::vector<unsigned char>(p, p + sizeof v)});
  }

  void restore() const {
    for (const Saved& s : saved_) std::memcpy(s.at, s.bytes.data(), s.bytes.size());
  }

 private:
  struct Saved {
    void* at;
    std::vector<unsigned char> bytes;
  };
  std::vector<Saved> saved_;
};

using ToolMain = int (*)(int argc, char** argv);

/// Runs main on the input with argv[0] name, the state restored first.
void run_tool(const char* name, ToolMain main, const Snapshot& state, const std::uint8_t* data,
              std::size_t size);

}  // namespace fuzz
