// The primitive check every reply reader makes.
#include "portaccess/dlpi.h"
#include "portaccess/dlpi_fields.h"
#include "portaccess/dlpi_print.h"
#include "portaccess/report.h"

namespace portaccess {

void expecting(std::uint32_t prim, const void* dlp, int ctl_len) {
  const std::uint32_t got = dlword(dlp, ctl_len, 0);
  if (got == prim) return;
  // err exits the process, so the reply has to be printed before it; a caller that regains control
  // holds a message whose first word equals prim.
  printdlprim(dlp, ctl_len);
  const char* expected = dlprim(prim);
  const char* received = dlprim(got);
  err("expected %s got %s", expected, received);
}

}  // namespace portaccess
