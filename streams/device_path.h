/// Where a path given to streams::open lives on this machine: device nodes
/// named "/dev/..." are found in the device directory, which the environment
/// variable KAV_DEVDIR can move (tests and a simulator run without root).
#pragma once

#include <span>

namespace streams {

/// "/dev/X" becomes "$KAV_DEVDIR/X", written into room, when KAV_DEVDIR is
/// set and not empty; every other path, and every path when it is unset,
/// stays as given (the result is path itself). Null when the mapped path
/// does not fit in room (no system call could take it either).
const char* device_path(const char* path, std::span<char> room);

}  // namespace streams
