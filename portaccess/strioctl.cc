// One I_STR control request.
#include "portaccess/control.h"

#include <stropts.h>

namespace portaccess {

int strioctl(int fd, int cmd, int timout, int len, void* dp) {
  ::strioctl sioc{cmd, timout, len, static_cast<char*>(dp)};
  const int rc = ioctl(fd, I_STR, &sioc);
  if (rc < 0) return rc;
  // On success the driver's answer length, which ioctl stored over len, replaces ioctl's own
  // non-negative result.
  return sioc.ic_len;
}

}  // namespace portaccess
