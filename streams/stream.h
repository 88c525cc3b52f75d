/// The stream calls the tools and the port access library use: open, close,
/// read, write and poll on driver streams, plus putmsg, getmsg and ioctl with
/// I_STR. Stream descriptors are local sockets to a driver (see
/// docs/transport.md); every other descriptor passes through to the system.
/// This header is the one place a build with native STREAMS would replace.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>

namespace streams {

/// One part (control or data) of a STREAMS message.
struct strbuf {
  int maxlen;  ///< most bytes to store when receiving (0 when sending)
  int len;     ///< bytes in the part; -1 when the message has no such part
  char* buf;   ///< the bytes
};

/// Descriptor of one I_STR control request.
struct strioctl {
  int ic_cmd;     ///< request code
  int ic_timout;  ///< seconds to wait: -1 no limit, 0 the default 15
  int ic_len;     ///< bytes sent; on return, bytes the driver returned
  char* ic_dp;    ///< data, overwritten by the driver's answer
};

inline constexpr int RS_HIPRI = 1;
inline constexpr int MORECTL = 1;
inline constexpr int MOREDATA = 2;
inline constexpr int I_STR = 0x5308;

/// Largest control or data part the transport carries.
inline constexpr int MAX_PART = 65536;

/// Opens a path; "/dev/..." is looked up in the device directory
/// ($KAV_DEVDIR, else /dev). A socket node becomes a stream (ENXIO when no
/// driver answers, ENOENT when missing); anything else opens as a file.
int open(const char* path, int flags);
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

}  // namespace streams
