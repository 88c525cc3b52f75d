/// Control requests to the serial driver, carried by I_STR.
#pragma once

namespace portaccess {

inline constexpr int S_IOCGETMODE = 0x7a01;
inline constexpr int S_IOCSETMODE = 0x7a02;
inline constexpr int S_IOCGETSTATS = 0x7a03;
inline constexpr int S_IOCCLRSTATS = 0x7a04;
inline constexpr int S_IOCGETSPEED = 0x7a05;
inline constexpr int S_IOCGETMRU = 0x7a06;
inline constexpr int S_IOCSETMRU = 0x7a07;
inline constexpr int S_IOCGETMTU = 0x7a08;
inline constexpr int S_IOCSETMTU = 0x7a09;
inline constexpr int S_IOCGETMCTL = 0x7a0a;
inline constexpr int S_IOCCLRTRACE = 0x7a0b;
inline constexpr int S_IOCGETTRACE = 0x7a0c;
inline constexpr int S_IOCZEBRESET = 0x7a0d;
inline constexpr int S_IOCSETTRACE = 0x7a0e;
inline constexpr int S_IOCREGS = 0x7a3f;

/// Issues one I_STR request. Returns -1 with errno set on failure, else the
/// number of bytes the driver returned (the descriptor's ic_len).
int strioctl(int fd, int cmd, int timout, int len, void* dp);

}  // namespace portaccess
