/// The system's own open, close, read, write, poll and ioctl, which the
/// layer's standard entry points stand in front of: found with
/// dlsym(RTLD_NEXT), so they are the next definitions after the layer's,
/// whether the layer is linked into the program or preloaded.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>

namespace streams::sys {

int open(const char* path, int flags, mode_t mode);
int open64(const char* path, int flags, mode_t mode);
int close(int fd);
ssize_t read(int fd, void* buf, std::size_t n);
ssize_t write(int fd, const void* buf, std::size_t n);
int poll(struct pollfd* fds, nfds_t nfds, int timeout);
/// The request goes on as the kernel takes it: its low 32 bits.
int ioctl(int fd, unsigned int request, void* arg);

}  // namespace streams::sys
