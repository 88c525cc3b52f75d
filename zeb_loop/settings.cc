// The settings with their defaults, the port's streams and the buffers that
// every phase of the test shares.
#include "zeb_loop/zeb_loop.h"

namespace zeb_loop {

int reccount = 100;
int reclen = 100;
unsigned speed = 9600;
int looptype = 0;
int data = -1;
int verbose = 0;
int delay = 0;
int window = 7;
int short_time = 1000;
int long_time = 8000;
int zero_time = 0;

const char* portname = nullptr;
char namebuf[NAME_BUF] = "/dev/";
int fd = -1;
int fd_data = -1;
pollfd pfd{};

unsigned char packet[FRAME_BUF];
unsigned char bigbuf[FRAME_BUF];
char loopstr[LOOPSTR_LEN];

}  // namespace zeb_loop
