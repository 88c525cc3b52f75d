// sdlc_send: a primary station in a few lines. It opens a port's data
// device through the stream layer and writes a short SDLC exchange to a
// secondary station (kavd's "sdlc:ADDR" line attachment answers it),
// printing each command and the answer that comes back. Run zeb_trace
// beside it to see the same exchange decoded from the driver's trace:
//
//   mkdir -m 700 /tmp/kav
//   kavd --devdir /tmp/kav --line kav1=sdlc:0xc1 &
//   KAV_DEVDIR=/tmp/kav zeb_trace -c &
//   KAV_DEVDIR=/tmp/kav sdlc_send kav1 0xc1
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>


namespace {

using Frame = std::vector<std::uint8_t>;

/// How long to wait for an answer; at 9600 bit/s a short frame takes
/// milliseconds.
constexpr int ANSWER_WAIT_MS = 2000;

struct Command {
  const char* what;
  std::uint8_t control;  ///< the control field, P set where a reply is asked for
  const char* info;      ///< information field of I and TEST frames
};

// Set up the link, poll it, send numbered frames as if the second were
// lost on the way (the station asks for it again with REJ, and it is sent
// again with the one after it), test the link, and disconnect.
constexpr Command exchange[] = {
    {"SNRM", 0x93, ""},
    {"RR, poll", 0x11, ""},
    {"I N(S)=0, poll", 0x10, "hello"},
    {"I N(S)=2, poll (N(S)=1 lost)", 0x14, "again"},
    {"I N(S)=1, poll (sent again)", 0x12, "world"},
    {"I N(S)=2, poll (sent again)", 0x14, "again"},
    {"TEST, poll", 0xf3, "ping"},
    {"DISC", 0x53, ""},
};

void print_frame(const char* label, const std::uint8_t* b, std::size_t n) {
  std::printf("%s", label);
  for (std::size_t i = 0; i < n; ++i) std::printf(" %02x", b[i]);
  std::printf("\n");
}

constexpr char synopsis[] = "usage: sdlc_send [PORT [ADDRESS]]\n";
constexpr char description[] =
    "Sends a short SDLC exchange as a primary station on PORT (default kav0)\n"
    "to the secondary station at ADDRESS (0 to 255, decimal or 0x hexadecimal;\n"
    "default 0xc1) and prints each frame sent and the answer that comes back.\n"
    "The port needs that station at its far end: on the simulated card,\n"
    "kavd ctl line PORT sdlc:ADDRESS (or kavd --line PORT=sdlc:ADDRESS).\n";

struct Arguments {
  std::string port = "kav0";
  std::uint8_t address = 0xc1;
};

/// A station address: 0 to 255, decimal or 0x hexadecimal (a leading 0
/// reads as octal, as strtoul has it).
std::optional<std::uint8_t> station_address(const char* text) {
  char* end = nullptr;
  const unsigned long v = std::strtoul(text, &end, 0);
  if (*text == '\0' || *text == '-' || *text == '+' || *end != '\0' || v > 255) return std::nullopt;
  return static_cast<std::uint8_t>(v);
}

/// Reads [PORT [ADDRESS]]. Returns nullopt after printing the usage for
/// --help (status 0), or a reason and the synopsis on standard error for a
/// usage error (status 2).
std::optional<Arguments> read_arguments(int argc, char** argv, int& status) {
  Arguments args;
  std::vector<const char*> words;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--help" || a == "-h") {
      std::printf("%s%s", synopsis, description);
      status = 0;
      return std::nullopt;
    }
    if (a.starts_with("-")) {
      std::fprintf(stderr, "sdlc_send: unknown option '%s'\n%s", argv[i], synopsis);
      status = 2;
      return std::nullopt;
    }
    words.push_back(argv[i]);
  }
  if (words.size() > 2) {
    std::fprintf(stderr, "sdlc_send: too many arguments\n%s", synopsis);
    status = 2;
    return std::nullopt;
  }
  if (!words.empty()) args.port = words[0];
  if (words.size() == 2) {
    const auto address = station_address(words[1]);
    if (!address) {
      std::fprintf(stderr, "sdlc_send: bad station address '%s': give 0 to 255, such as 0xc1\n%s", words[1],
                   synopsis);
      status = 2;
      return std::nullopt;
    }
    args.address = *address;
  }
  return args;
}

/// Said once, when the first command finds no station: what the far end
/// of the port must be.
void hint_no_station(const Arguments& args) {
  std::fflush(stdout);
  std::fprintf(stderr,
               "sdlc_send: no station answers on %s: the port needs an SDLC station at address 0x%02x at its far "
               "end (kavd ctl line %s sdlc:0x%02x)\n",
               args.port.c_str(), args.address, args.port.c_str(), args.address);
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  const auto args = read_arguments(argc, argv, status);
  if (!args) return status;
  const std::uint8_t address = args->address;
  const std::string path = "/dev/" + args->port;
  const int fd = open(path.c_str(), O_RDWR);
  if (fd < 0) {
    std::perror(path.c_str());
    return 1;
  }
  int unanswered = 0;
  int answered = 0;
  for (const Command& c : exchange) {
    Frame f{address, c.control};
    for (const char* p = c.info; *p != '\0'; ++p) f.push_back(static_cast<std::uint8_t>(*p));
    std::printf("%s\n", c.what);
    print_frame("  sent:", f.data(), f.size());
    if (write(fd, f.data(), f.size()) != static_cast<ssize_t>(f.size())) {
      std::perror("write");
      return 1;
    }
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ANSWER_WAIT_MS) != 1) {
      std::printf("  no answer\n");
      if (answered == 0 && unanswered == 0) hint_no_station(*args);
      ++unanswered;
      continue;
    }
    std::uint8_t answer[4096];
    const ssize_t n = read(fd, answer, sizeof answer);
    if (n < 0) {
      std::perror("read");
      return 1;
    }
    print_frame("  got: ", answer, static_cast<std::size_t>(n));
    ++answered;
  }
  close(fd);
  return unanswered == 0 ? 0 : 1;
}
