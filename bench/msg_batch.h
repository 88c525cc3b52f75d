/// Slots for a batch of records moved with one system call (recvmmsg,
/// sendmmsg): n buffers of slot bytes, each with its iovec and header.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <vector>

namespace bench {

struct MsgBatch {
  MsgBatch(unsigned n, std::size_t slot_size) : slot(slot_size), buf(n * slot_size), iov(n), msgs(n) {
    for (unsigned i = 0; i < n; ++i) {
      iov[i] = {buf.data() + i * slot, slot};
      msgs[i] = mmsghdr{};
      msgs[i].msg_hdr.msg_iov = &iov[i];
      msgs[i].msg_hdr.msg_iovlen = 1;
    }
  }
  std::size_t slot;
  std::vector<std::uint8_t> buf;
  std::vector<iovec> iov;
  std::vector<mmsghdr> msgs;
};

}  // namespace bench
