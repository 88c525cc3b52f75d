/// The statistics record (kav/port_stats.h) under the library's names.
#pragma once

#include "kav/port_stats.h"

namespace portaccess {

// The library speaks the driver's interface by its own names.
using namespace kav;

}  // namespace portaccess
