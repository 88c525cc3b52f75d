/// The stream layer's calls: open, close, read, write and poll on driver
/// streams, plus putmsg, getmsg and ioctl with I_STR. Stream descriptors are
/// local sockets to a driver (see docs/transport.md); every other descriptor
/// passes through to the system. Programs do not call these: they call the
/// standard names, which stropts_calls.cc provides in front of the system's
/// (docs/architecture.md, the stream layer).
#pragma once

#ifdef ZEB_SYSTEM_STREAMS
#error "a build on a system with STREAMS uses the system's calls, not the stream layer"
#endif

#include <poll.h>
#include <stropts.h>
#include <sys/types.h>

#include <cstddef>

#include "streams/wire.h"

namespace streams {

/// The message part and control request descriptors are the standard ones.
using ::strbuf;
using ::strioctl;

/// Largest control or data part the transport carries.
using wire::MAX_PART;

/// Opens a path; "/dev/..." is looked up in the device directory
/// ($KAV_DEVDIR, else /dev). A socket node becomes a stream (ENXIO when no
/// driver answers, ENOENT when missing); anything else opens as a file.
int open(const char* path, int flags, mode_t mode = 0666);
/// Closes a stream or a plain descriptor.
int close(int fd);
/// Reads one frame (at most n bytes, the rest of it discarded). EBADMSG when
/// a control or high-priority message is first; 0 after a hang-up.
ssize_t read(int fd, void* buf, std::size_t n);
/// Sends n bytes as one frame. ENXIO after a hang-up, ERANGE above MAX_PART.
ssize_t write(int fd, const void* buf, std::size_t n);
/// poll(2) with stream readiness: POLLIN, POLLPRI, POLLOUT, POLLHUP.
int poll(struct pollfd* fds, nfds_t nfds, int timeout);
/// Sends one message; see docs/transport.md for absent and empty parts.
int putmsg(int fd, const strbuf* ctlptr, const strbuf* dataptr, int flags);
/// Receives one message (or its rest); result 0 or MORECTL/MOREDATA bits.
int getmsg(int fd, strbuf* ctlptr, strbuf* dataptr, int* flagsp);
/// request must be I_STR; sends the control request and waits its answer.
int ioctl(int fd, int request, strioctl* arg);

/// True when fd is a stream this layer opened (and has not closed).
bool is_stream(int fd);

/// How deep the calling thread is in calls of the layer (layer_call.cc).
/// Constant-initialised, so the checks below read it in place, with no
/// call to reach it.
extern constinit thread_local int layer_depth;

/// True while the calling thread is inside one of the calls above: the
/// system calls the layer makes itself then go straight to the system.
inline bool inside_layer() { return layer_depth > 0; }

/// Marks the calling thread as inside the layer while it lives. Every call
/// above holds one, so that the layer's own open, close, read, write and
/// poll on its sockets and files reach the system, not the layer again.
class LayerCall {
 public:
  LayerCall() { ++layer_depth; }
  ~LayerCall() { --layer_depth; }
  LayerCall(const LayerCall&) = delete;
  LayerCall& operator=(const LayerCall&) = delete;
};

}  // namespace streams
