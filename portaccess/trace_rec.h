/// The trace record and its codes (kav/trace.h) under the library's names.
#pragma once

#include "kav/trace.h"

namespace portaccess {

// The library speaks the driver's interface by its own names.
using namespace kav;

}  // namespace portaccess
