/// Where a path given to streams::open lives on this machine: device nodes
/// named "/dev/..." are found in the device directory, which the environment
/// variable KAV_DEVDIR can move (tests and a simulator run without root).
#pragma once

#include <string>

namespace streams {

/// "/dev/X" becomes "$KAV_DEVDIR/X" when KAV_DEVDIR is set and not empty;
/// every other path, and every path when it is unset, stays as given.
std::string device_path(const char* path);

}  // namespace streams
