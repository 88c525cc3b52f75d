/// Control requests to the serial driver, carried by I_STR: the driver's
/// codes (kav/control.h) and the one call that issues them.
#pragma once

#include "kav/control.h"

namespace portaccess {

// The library speaks the driver's interface by its own names.
using namespace kav;

/// Issues one I_STR request. Returns -1 with errno set on failure, else the
/// number of bytes the driver returned (the descriptor's ic_len).
int strioctl(int fd, int cmd, int timout, int len, void* dp);

}  // namespace portaccess
