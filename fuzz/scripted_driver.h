/// A stand-in for the stream layer that lets a tool run in-process against
/// a driver whose every answer comes from the fuzzer's input. It defines
/// putmsg and getmsg and takes the tools' open, close, read, write, poll and
/// ioctl on its streams, so a program linked with it reaches no
/// socket and no simulator; the tools and the port access library are the
/// same code as in the real programs.
///
/// While its script lasts the driver answers each call from the next bytes:
/// mostly as a sound driver would (an attach acknowledged, a record of the
/// size asked, the frame written coming back), sometimes refusing, failing,
/// giving odd lengths or damaged frames. When the script is spent the driver
/// has gone: every stream behaves as hung up, as the stream layer makes it
/// after a driver dies. A tool that goes on calling a driver that has gone
/// for more than a bound of calls is taken for one that never ends.
///
/// Each buffer a tool hands over is checked against the length it claims
/// (the whole claimed range must be the tool's memory), before anything is
/// read from it or written to it, so a length that only a long answer would
/// have made bite is caught whatever the driver answers.
#pragma once

#include "fuzz/fuzz_input.h"

namespace fuzz {

/// Starts a run with script as the driver; every stream of the run before
/// is forgotten.
void driver_start(Input script);

}  // namespace fuzz
