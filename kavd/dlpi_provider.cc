#include "kavd/dlpi_provider.h"

#include <cstring>

#include "portaccess/dlpi.h"

namespace kavd {

namespace {

namespace dl = portaccess;

template <typename T>
std::span<const std::uint8_t> bytes(const T& v) {
  return {reinterpret_cast<const std::uint8_t*>(&v), sizeof(T)};
}

void ok_ack(Connection& conn, std::uint32_t prim) {
  const dl::dl_ok_ack_t ack{dl::DL_OK_ACK, prim};
  queue_pcproto(conn, bytes(ack));
}

void error_ack(Connection& conn, std::uint32_t prim, std::uint32_t dl_errno) {
  const dl::dl_error_ack_t ack{dl::DL_ERROR_ACK, prim, dl_errno, 0};
  queue_pcproto(conn, bytes(ack));
}

void attach_req(Hardware& hw, Connection& conn, std::span<const std::uint8_t> ctl) {
  if (ctl.size() < sizeof(dl::dl_attach_req_t)) return error_ack(conn, dl::DL_ATTACH_REQ, dl::DL_BADPRIM);
  if (conn.att != Attachment::none) return error_ack(conn, dl::DL_ATTACH_REQ, dl::DL_OUTSTATE);
  dl::dl_attach_req_t req;
  std::memcpy(&req, ctl.data(), sizeof req);
  if (req.dl_ppa == dl::TRACE_PPA) {
    attach_trace(conn);
    return ok_ack(conn, dl::DL_ATTACH_REQ);
  }
  Port* port = find_port(hw, req.dl_ppa);
  if (port == nullptr) return error_ack(conn, dl::DL_ATTACH_REQ, dl::DL_BADPPA);
  attach_port(conn, *port);
  ok_ack(conn, dl::DL_ATTACH_REQ);
}

void detach_req(Hardware&, Connection& conn, std::span<const std::uint8_t>) {
  if (conn.att == Attachment::none) return error_ack(conn, dl::DL_DETACH_REQ, dl::DL_OUTSTATE);
  detach(conn);
  ok_ack(conn, dl::DL_DETACH_REQ);
}

struct Primitive {
  std::uint32_t prim;
  void (*handle)(Hardware&, Connection&, std::span<const std::uint8_t>);
};

constexpr Primitive primitives[] = {
    {dl::DL_ATTACH_REQ, attach_req},
    {dl::DL_DETACH_REQ, detach_req},
};

}  // namespace

void dlpi_message(Hardware& hw, Connection& conn, std::span<const std::uint8_t> ctl) {
  std::uint32_t prim = 0;
  if (ctl.size() < sizeof prim) return error_ack(conn, prim, dl::DL_BADPRIM);
  std::memcpy(&prim, ctl.data(), sizeof prim);
  for (const Primitive& p : primitives)
    if (p.prim == prim) return p.handle(hw, conn, ctl);
  error_ack(conn, prim, dl::DL_BADPRIM);
}

}  // namespace kavd
