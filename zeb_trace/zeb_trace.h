/// zeb_trace: prints the driver's event trace, one record at a time, and
/// with -w writes its frames to a capture file.
#pragma once

namespace zeb_trace {

/// The whole run: options, attach to the trace, then the read loop until a
/// read fails; main's status.
int tool_main(int argc, char** argv);

}  // namespace zeb_trace
