// One tool run per fuzzer input: the input cut into command line, standard
// input and driver script, the tool's exit taken back, its output kept in
// memory and its ending checked (see tool_harness.h).
#include "fuzz/tool_harness.h"

#include <unistd.h>

#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/scripted_driver.h"

namespace {

/// Arguments beyond this many are dropped; no tool takes nearly as many.
constexpr std::size_t MAX_ARGS = 64;

/// Where exit() goes back to while a tool runs; null otherwise, when exit
/// ends the process as usual.
std::jmp_buf* landing = nullptr;
int exit_status = 0;

[[noreturn]] void fault(const char* what, int status) {
  std::fprintf(stderr, "tool run: %s (status %d)\n", what, status);
  std::abort();
}

/// The input's three sections.
struct Sections {
  std::string_view args;
  std::string_view input;
  fuzz::Input script{nullptr, 0};
};

Sections cut(const std::uint8_t* data, std::size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  Sections s;
  const std::size_t a = all.find('\0');
  s.args = all.substr(0, a);
  if (a == std::string_view::npos) return s;
  const std::string_view rest = all.substr(a + 1);
  const std::size_t b = rest.find('\0');
  s.input = rest.substr(0, b);
  if (b == std::string_view::npos) return s;
  const std::size_t used = a + 1 + b + 1;
  s.script = fuzz::Input{data + used, size - used};
  return s;
}

/// The command line: argv[0] and one exact-size buffer per argument.
struct CommandLine {
  std::vector<std::unique_ptr<char[]>> owned;
  std::vector<char*> argv;

  void add(std::string_view text) {
    auto buf = std::make_unique<char[]>(text.size() + 1);
    if (!text.empty()) std::memcpy(buf.get(), text.data(), text.size());
    buf[text.size()] = '\0';
    argv.push_back(buf.get());
    owned.push_back(std::move(buf));
  }

  CommandLine(const char* name, std::string_view args) {
    add(name);
    while (!args.empty() && owned.size() <= MAX_ARGS) {
      const std::size_t nl = args.find('\n');
      add(args.substr(0, nl));
      args = nl == std::string_view::npos ? std::string_view{} : args.substr(nl + 1);
    }
    argv.push_back(nullptr);
  }
};

/// A memory stream standing in for standard output or error.
struct Capture {
  char* text = nullptr;
  std::size_t size = 0;
  FILE* file = open_memstream(&text, &size);

  Capture() {
    if (file == nullptr) fault("open_memstream failed", -1);
  }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  /// Closes the stream; size is then final.
  void finish() {
    if (file != nullptr) std::fclose(file);
    file = nullptr;
  }
  ~Capture() {
    finish();
    std::free(text);
  }
};

/// The tool's standard input: a copy of the section's text, exactly its size.
struct StandardInput {
  std::unique_ptr<char[]> text;
  FILE* file = nullptr;

  explicit StandardInput(std::string_view s) {
    if (s.empty()) {
      file = std::fopen("/dev/null", "r");
    } else {
      text = std::make_unique<char[]>(s.size());
      std::memcpy(text.get(), s.data(), s.size());
      file = fmemopen(text.get(), s.size(), "r");
    }
    if (file == nullptr) fault("cannot open the standard input", -1);
  }
  StandardInput(const StandardInput&) = delete;
  StandardInput& operator=(const StandardInput&) = delete;
  ~StandardInput() { std::fclose(file); }
};

/// The run on the fuzzer's standard error, for replaying an input by hand.
void show(const CommandLine& line, int status, const Capture& out, const Capture& err) {
  std::fprintf(stderr, "---- run:");
  for (const char* arg : line.argv)
    if (arg != nullptr) std::fprintf(stderr, " [%s]", arg);
  std::fprintf(stderr, "\n---- standard output:\n%.*s---- standard error:\n%.*s---- status %d\n",
               static_cast<int>(out.size), out.text, static_cast<int>(err.size), err.text, status);
}

/// main's status, or exit's. Nothing here may need its destructor run: the
/// jump back from exit passes over this frame's state as it stood.
int call_main(fuzz::ToolMain main, int argc, char** argv) {
  std::jmp_buf here;
  if (setjmp(here) != 0) {
    landing = nullptr;
    return exit_status;
  }
  landing = &here;
  const int status = main(argc, argv);
  landing = nullptr;
  return status;
}

}  // namespace

// The target is linked with --wrap=exit and --wrap=sleep: the tools' calls
// of exit and sleep come here.
extern "C" {
[[noreturn]] void __real_exit(int status);  // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
unsigned __real_sleep(unsigned seconds);    // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

[[noreturn]] void __wrap_exit(int status) {  // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
  if (landing != nullptr) {
    exit_status = status;
    std::longjmp(*landing, 1);
  }
  __real_exit(status);
}

unsigned __wrap_sleep(unsigned seconds) {  // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
  // A tool's pause costs the run nothing; the fuzzer itself sleeps for real.
  if (landing != nullptr) return 0;
  return __real_sleep(seconds);
}
}

namespace fuzz {

void run_tool(const char* name, ToolMain main, const std::uint8_t* data, std::size_t size) {
  const Sections sections = cut(data, size);
  CommandLine line(name, sections.args);
  StandardInput in(sections.input);
  Capture out;
  Capture err;

  std::srand(1);  // the program's rand() starts unseeded
  errno = 0;
  driver_start(sections.script);

  FILE* const saved[3] = {stdin, stdout, stderr};
  stdin = in.file;
  stdout = out.file;
  stderr = err.file;
  const int status = call_main(main, static_cast<int>(line.argv.size() - 1), line.argv.data());
  stdin = saved[0];
  stdout = saved[1];
  stderr = saved[2];
  // A wait the tool left armed would end a later run.
  ::alarm(0);
  std::signal(SIGALRM, SIG_DFL);

  driver_start(Input{nullptr, 0});  // what the run left with the driver goes now

  out.finish();
  err.finish();
  if (std::getenv("FUZZ_SHOW_RUN") != nullptr) show(line, status, out, err);
  if (status != 0 && status != 1) fault("the tool ended with a status it never gives", status);
  if (status != 0 && out.size == 0 && err.size == 0) fault("the tool failed without a word", status);
}

}  // namespace fuzz
