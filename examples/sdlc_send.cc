// sdlc_send: a primary station in a few lines. It opens a port's data
// device through the stream layer and writes a short SDLC exchange to a
// secondary station (kavd's "sdlc:ADDR" line attachment answers it),
// printing each command and the answer that comes back. Run zeb_trace
// beside it to see the same exchange decoded from the driver's trace:
//
//   kavd --devdir /tmp/kav --line kav1=sdlc:0xc1 &
//   KAV_DEVDIR=/tmp/kav zeb_trace -c &
//   KAV_DEVDIR=/tmp/kav sdlc_send kav1 0xc1
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>


namespace {

using Frame = std::vector<std::uint8_t>;

/// How long to wait for an answer; at 9600 bit/s a short frame takes
/// milliseconds.
constexpr int ANSWER_WAIT_MS = 2000;

struct Command {
  const char* what;
  std::uint8_t control;  ///< the control field, P set where a reply is asked for
  const char* info;      ///< information field of I frames
};

// Set up the link, poll it, send two numbered frames, try a command the
// station does not implement, and disconnect.
constexpr Command exchange[] = {
    {"SNRM", 0x93, ""},
    {"RR, poll", 0x11, ""},
    {"I N(S)=0, poll", 0x10, "hello"},
    {"I N(S)=1, poll", 0x12, "world"},
    {"TEST (not implemented)", 0xf3, ""},
    {"DISC", 0x53, ""},
};

void print_frame(const char* label, const std::uint8_t* b, std::size_t n) {
  std::printf("%s", label);
  for (std::size_t i = 0; i < n; ++i) std::printf(" %02x", b[i]);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string port = argc > 1 ? argv[1] : "kav0";
  const auto address = static_cast<std::uint8_t>(argc > 2 ? std::strtoul(argv[2], nullptr, 0) : 0xc1);
  const std::string path = "/dev/" + port;
  const int fd = open(path.c_str(), O_RDWR);
  if (fd < 0) {
    std::perror(path.c_str());
    return 1;
  }
  int unanswered = 0;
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
  }
  close(fd);
  return unanswered == 0 ? 0 : 1;
}
