#include "kavd/dlpi_provider.h"

#include <sys/dlpi.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "kav/trace.h"
#include "kavd/transmitter.h"

namespace kavd {

namespace {

namespace wire = streams::wire;

using Ctl = std::span<const std::uint8_t>;

/// Every station on an HDLC line hears this address.
constexpr std::uint8_t BROADCAST_ADDRESS = 0xff;

template <typename T>
std::span<const std::uint8_t> bytes(const T& v) {
  return {reinterpret_cast<const std::uint8_t*>(&v), sizeof(T)};
}

/// A record followed by the address bytes it points at.
template <typename T>
std::vector<std::uint8_t> with_addresses(const T& rec, std::initializer_list<std::uint8_t> addrs) {
  std::vector<std::uint8_t> out(sizeof rec + addrs.size());
  std::memcpy(out.data(), &rec, sizeof rec);
  std::copy(addrs.begin(), addrs.end(), out.begin() + sizeof rec);
  return out;
}

template <typename T>
T record(Ctl ctl) {
  T v;
  std::memcpy(&v, ctl.data(), sizeof v);
  return v;
}

void ok_ack(Connection& conn, std::uint32_t prim) {
  const dl_ok_ack_t ack{DL_OK_ACK, prim};
  queue_pcproto(conn, bytes(ack));
}

void error_ack(Connection& conn, std::uint32_t prim, std::uint32_t dl_errno) {
  const dl_error_ack_t ack{DL_ERROR_ACK, prim, dl_errno, 0};
  queue_pcproto(conn, bytes(ack));
}

/// The port a stream serves, nullptr when it is unattached or reads the trace.
Port* port_of(const Connection& conn) { return conn.att == Attachment::port ? conn.port : nullptr; }

std::uint32_t state_of(const Connection& conn) {
  if (conn.att == Attachment::none) return DL_UNATTACHED;
  return conn.bound ? DL_IDLE : DL_UNBOUND;
}

void attach_req(Hardware& hw, Connection& conn, Ctl ctl, Ctl) {
  if (ctl.size() < sizeof(dl_attach_req_t)) return error_ack(conn, DL_ATTACH_REQ, DL_BADPRIM);
  if (conn.att != Attachment::none) return error_ack(conn, DL_ATTACH_REQ, DL_OUTSTATE);
  const auto req = record<dl_attach_req_t>(ctl);
  if (req.dl_ppa == kav::TRACE_PPA) {
    attach_trace(conn);
    return ok_ack(conn, DL_ATTACH_REQ);
  }
  Port* port = find_port(hw, req.dl_ppa);
  if (port == nullptr) return error_ack(conn, DL_ATTACH_REQ, DL_BADPPA);
  attach_port(conn, *port);
  ok_ack(conn, DL_ATTACH_REQ);
}

void detach_req(Hardware&, Connection& conn, Ctl, Ctl) {
  // A bound stream is unbound first, as in the standard's state table.
  if (conn.att == Attachment::none || conn.bound) return error_ack(conn, DL_DETACH_REQ, DL_OUTSTATE);
  detach(conn);
  ok_ack(conn, DL_DETACH_REQ);
}

/// Answered in every state; a stream without a port has no address yet and
/// no frame size to tell.
void info_req(Hardware&, Connection& conn, Ctl, Ctl) {
  const Port* p = port_of(conn);
  const std::uint32_t addr_len = p != nullptr ? 1 : 0;
  const std::uint32_t end = DL_INFO_ACK_SIZE;
  dl_info_ack_t ack{};
  ack.dl_primitive = DL_INFO_ACK;
  ack.dl_max_sdu = p != nullptr ? static_cast<std::uint32_t>(p->mtu) : 0;
  ack.dl_min_sdu = 1;
  ack.dl_addr_length = addr_len;
  ack.dl_mac_type = DL_HDLC;
  ack.dl_current_state = state_of(conn);
  ack.dl_sap_length = 0;
  ack.dl_service_mode = DL_CLDLS;
  ack.dl_provider_style = DL_STYLE2;
  ack.dl_addr_offset = p != nullptr ? end : 0;
  ack.dl_version = DL_VERSION_2;
  ack.dl_brdcst_addr_length = 1;
  ack.dl_brdcst_addr_offset = end + addr_len;
  const auto out = p != nullptr ? with_addresses(ack, {port_address(*p), BROADCAST_ADDRESS})
                                : with_addresses(ack, {BROADCAST_ADDRESS});
  queue_pcproto(conn, out);
}

void bind_req(Hardware&, Connection& conn, Ctl ctl, Ctl) {
  if (ctl.size() < sizeof(dl_bind_req_t)) return error_ack(conn, DL_BIND_REQ, DL_BADPRIM);
  const Port* p = port_of(conn);
  if (p == nullptr || conn.bound) return error_ack(conn, DL_BIND_REQ, DL_OUTSTATE);
  const auto req = record<dl_bind_req_t>(ctl);
  // Only the connectionless service is provided.
  if (req.dl_service_mode != DL_CLDLS) return error_ack(conn, DL_BIND_REQ, DL_UNSUPPORTED);
  conn.bound = true;
  const dl_bind_ack_t ack{DL_BIND_ACK, req.dl_sap, 1, DL_BIND_ACK_SIZE, 0, 0};
  queue_pcproto(conn, with_addresses(ack, {port_address(*p)}));
}

void unbind_req(Hardware&, Connection& conn, Ctl, Ctl) {
  if (!conn.bound) return error_ack(conn, DL_UNBIND_REQ, DL_OUTSTATE);
  conn.bound = false;
  ok_ack(conn, DL_UNBIND_REQ);
}

/// The factory and the current address are the same: it cannot be set.
void phys_addr_req(Hardware&, Connection& conn, Ctl ctl, Ctl) {
  if (ctl.size() < sizeof(dl_phys_addr_req_t)) return error_ack(conn, DL_PHYS_ADDR_REQ, DL_BADPRIM);
  const Port* p = port_of(conn);
  if (p == nullptr) return error_ack(conn, DL_PHYS_ADDR_REQ, DL_OUTSTATE);
  const dl_phys_addr_ack_t ack{DL_PHYS_ADDR_ACK, 1, DL_PHYS_ADDR_ACK_SIZE};
  queue_pcproto(conn, with_addresses(ack, {port_address(*p)}));
}

/// The line is point to point: the destination address is not looked at
/// and the data part goes out as it stands, as a write on the data device
/// sends it.
void unitdata_req(Hardware& hw, Connection& conn, Ctl ctl, Ctl data) {
  if (ctl.size() < sizeof(dl_unitdata_req_t)) return error_ack(conn, DL_UNITDATA_REQ, DL_BADPRIM);
  if (!conn.bound) return error_ack(conn, DL_UNITDATA_REQ, DL_OUTSTATE);
  accept_frame(hw, *conn.port, data, Clock::now());
}

struct Primitive {
  std::uint32_t prim;
  void (*handle)(Hardware&, Connection&, Ctl ctl, Ctl data);
};

constexpr Primitive primitives[] = {
    {DL_ATTACH_REQ, attach_req},       {DL_DETACH_REQ, detach_req}, {DL_INFO_REQ, info_req},
    {DL_BIND_REQ, bind_req},           {DL_UNBIND_REQ, unbind_req},
    {DL_PHYS_ADDR_REQ, phys_addr_req}, {DL_UNITDATA_REQ, unitdata_req},
};

/// Requests of the standard a connectionless user may send that this card
/// does not provide; anything else sent to the driver is no request at all.
constexpr std::uint32_t not_supported[] = {
    DL_UDQOS_REQ,       DL_CONNECT_REQ,       DL_CONNECT_RES,    DL_TOKEN_REQ,
    DL_DISCONNECT_REQ,  DL_SUBS_UNBIND_REQ,   DL_RESET_REQ,      DL_RESET_RES,
    DL_SUBS_BIND_REQ,   DL_ENABMULTI_REQ,     DL_DISABMULTI_REQ, DL_PROMISCON_REQ,
    DL_PROMISCOFF_REQ,  DL_DATA_ACK_REQ,      DL_REPLY_REQ,      DL_REPLY_UPDATE_REQ,
    DL_XID_REQ,         DL_XID_RES,           DL_TEST_REQ,       DL_TEST_RES,
    DL_SET_PHYS_ADDR_REQ,
};

}  // namespace

void dlpi_message(Hardware& hw, Connection& conn, Ctl ctl, Ctl data) {
  std::uint32_t prim = 0;
  if (ctl.size() < sizeof prim) return error_ack(conn, prim, DL_BADPRIM);
  std::memcpy(&prim, ctl.data(), sizeof prim);
  for (const Primitive& p : primitives)
    if (p.prim == prim) return p.handle(hw, conn, ctl, data);
  if (std::find(std::begin(not_supported), std::end(not_supported), prim) != std::end(not_supported))
    return error_ack(conn, prim, DL_NOTSUPPORTED);
  error_ack(conn, prim, DL_BADPRIM);
}

bool is_unitdata_request(const Connection& conn, std::span<const std::uint8_t> head) {
  if (!conn.bound || head.size() < wire::HEADER_SIZE + sizeof(std::uint32_t)) return false;
  wire::Header h;
  std::memcpy(&h, head.data(), sizeof h);
  std::uint32_t prim;
  std::memcpy(&prim, head.data() + wire::HEADER_SIZE, sizeof prim);
  return h.type == wire::MSG && h.w2 >= static_cast<std::int32_t>(sizeof(dl_unitdata_req_t)) &&
         prim == DL_UNITDATA_REQ;
}

}  // namespace kavd
