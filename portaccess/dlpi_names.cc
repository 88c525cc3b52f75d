// The DLPI names of primitives, states, errors, promiscuous levels, service
// modes, provider styles and media types.
#include <cstdio>
#include <span>

#include "portaccess/dlpi.h"
#include "portaccess/dlpi_print.h"

namespace portaccess {

namespace {

// Turns numeric DLPI codes into printable names. Each group of codes has its own constant table of
// Name pairs, and the public routines at the end pass their table to lookup, which compares for
// equality and formats a code it can't find in hex. A hit yields a string literal, while a miss
// yields text in a static buffer that belongs to the calling routine. Results of two different
// routines can therefore stand in one printf, but two misses from the same routine share one
// buffer.
struct Name {
  std::uint32_t code;
  const char* text;
};

// Separate from the printer table in dlpi_print.cc, so the two lists need not agree:
// DL_CONNECT_REQ has a name here but no printer there, and DL_PROMISCON_REQ has a printer but
// comes out of dlprim in the hex fallback form.
constexpr Name primitives[] = {
    {DL_INFO_REQ, "DL_INFO_REQ"},
    {DL_BIND_REQ, "DL_BIND_REQ"},
    {DL_UNBIND_REQ, "DL_UNBIND_REQ"},
    {DL_INFO_ACK, "DL_INFO_ACK"},
    {DL_BIND_ACK, "DL_BIND_ACK"},
    {DL_ERROR_ACK, "DL_ERROR_ACK"},
    {DL_OK_ACK, "DL_OK_ACK"},
    {DL_UNITDATA_REQ, "DL_UNITDATA_REQ"},
    {DL_UNITDATA_IND, "DL_UNITDATA_IND"},
    {DL_UDERROR_IND, "DL_UDERROR_IND"},
    {DL_UDQOS_REQ, "DL_UDQOS_REQ"},
    {DL_ATTACH_REQ, "DL_ATTACH_REQ"},
    {DL_DETACH_REQ, "DL_DETACH_REQ"},
    {DL_CONNECT_REQ, "DL_CONNECT_REQ"},
    {DL_CONNECT_IND, "DL_CONNECT_IND"},
    {DL_CONNECT_RES, "DL_CONNECT_RES"},
    {DL_CONNECT_CON, "DL_CONNECT_CON"},
    {DL_TOKEN_REQ, "DL_TOKEN_REQ"},
    {DL_TOKEN_ACK, "DL_TOKEN_ACK"},
    {DL_DISCONNECT_REQ, "DL_DISCONNECT_REQ"},
    {DL_DISCONNECT_IND, "DL_DISCONNECT_IND"},
    {DL_RESET_REQ, "DL_RESET_REQ"},
    {DL_RESET_IND, "DL_RESET_IND"},
    {DL_RESET_RES, "DL_RESET_RES"},
    {DL_RESET_CON, "DL_RESET_CON"},
    {DL_SUBS_BIND_REQ, "DL_SUBS_BIND_REQ"},
    {DL_SUBS_BIND_ACK, "DL_SUBS_BIND_ACK"},
};

constexpr Name states[] = {
    {DL_UNBOUND, "DL_UNBOUND"},
    {DL_BIND_PENDING, "DL_BIND_PENDING"},
    {DL_UNBIND_PENDING, "DL_UNBIND_PENDING"},
    {DL_IDLE, "DL_IDLE"},
    {DL_UNATTACHED, "DL_UNATTACHED"},
    {DL_ATTACH_PENDING, "DL_ATTACH_PENDING"},
    {DL_DETACH_PENDING, "DL_DETACH_PENDING"},
    {DL_UDQOS_PENDING, "DL_UDQOS_PENDING"},
    {DL_OUTCON_PENDING, "DL_OUTCON_PENDING"},
    {DL_INCON_PENDING, "DL_INCON_PENDING"},
    {DL_CONN_RES_PENDING, "DL_CONN_RES_PENDING"},
    {DL_DATAXFER, "DL_DATAXFER"},
    {DL_USER_RESET_PENDING, "DL_USER_RESET_PENDING"},
    {DL_PROV_RESET_PENDING, "DL_PROV_RESET_PENDING"},
    {DL_RESET_RES_PENDING, "DL_RESET_RES_PENDING"},
    {DL_DISCON8_PENDING, "DL_DISCON8_PENDING"},
    {DL_DISCON9_PENDING, "DL_DISCON9_PENDING"},
    {DL_DISCON11_PENDING, "DL_DISCON11_PENDING"},
    {DL_DISCON12_PENDING, "DL_DISCON12_PENDING"},
    {DL_DISCON13_PENDING, "DL_DISCON13_PENDING"},
    {DL_SUBS_BIND_PND, "DL_SUBS_BIND_PND"},
};

constexpr Name errnos[] = {
    {DL_BADSAP, "DL_BADSAP"},
    {DL_BADADDR, "DL_BADADDR"},
    {DL_ACCESS, "DL_ACCESS"},
    {DL_OUTSTATE, "DL_OUTSTATE"},
    {DL_SYSERR, "DL_SYSERR"},
    {DL_BADCORR, "DL_BADCORR"},
    {DL_BADDATA, "DL_BADDATA"},
    {DL_UNSUPPORTED, "DL_UNSUPPORTED"},
    {DL_BADPPA, "DL_BADPPA"},
    {DL_BADPRIM, "DL_BADPRIM"},
    {DL_BADQOSPARAM, "DL_BADQOSPARAM"},
    {DL_BADQOSTYPE, "DL_BADQOSTYPE"},
    {DL_BADTOKEN, "DL_BADTOKEN"},
    {DL_BOUND, "DL_BOUND"},
    {DL_INITFAILED, "DL_INITFAILED"},
    {DL_NOADDR, "DL_NOADDR"},
    {DL_NOTINIT, "DL_NOTINIT"},
    {DL_UNDELIVERABLE, "DL_UNDELIVERABLE"},
    {DL_NOTSUPPORTED, "DL_NOTSUPPORTED"},
    {DL_TOOMANY, "DL_TOOMANY"},
    {DL_NOTENAB, "DL_NOTENAB"},
    {DL_BUSY, "DL_BUSY"},
    {DL_NOAUTO, "DL_NOAUTO"},
    {DL_NOXIDAUTO, "DL_NOXIDAUTO"},
    {DL_NOTESTAUTO, "DL_NOTESTAUTO"},
    {DL_XIDAUTO, "DL_XIDAUTO"},
    {DL_TESTAUTO, "DL_TESTAUTO"},
    {DL_PENDING, "DL_PENDING"},
};

constexpr Name promisc_levels[] = {
    {DL_PROMISC_PHYS, "DL_PROMISC_PHYS"},
    {DL_PROMISC_SAP, "DL_PROMISC_SAP"},
    {DL_PROMISC_MULTI, "DL_PROMISC_MULTI"},
};

// Modes are bit flags, but lookup compares whole values, so a provider that reports both modes
// needs the combined entry. Any other combination of bits matches no row and is printed in hex.
constexpr Name service_modes[] = {
    {DL_CODLS, "DL_CODLS"},
    {DL_CLDLS, "DL_CLDLS"},
    {DL_CODLS | DL_CLDLS, "DL_CODLS|DL_CLDLS"},
};

constexpr Name styles[] = {
    {DL_STYLE1, "DL_STYLE1"},
    {DL_STYLE2, "DL_STYLE2"},
};

constexpr Name media[] = {
    {DL_CSMACD, "DL_CSMACD"},
    {DL_TPB, "DL_TPB"},
    {DL_TPR, "DL_TPR"},
    {DL_METRO, "DL_METRO"},
    {DL_ETHER, "DL_ETHER"},
    {DL_HDLC, "DL_HDLC"},
    {DL_CHAR, "DL_CHAR"},
    {DL_CTCA, "DL_CTCA"},
    {DL_OTHER, "DL_OTHER"},
    {DL_FRAME, "DL_FRAME"},
    {DL_MPFRAME, "DL_MPFRAME"},
    {DL_ASYNC, "DL_ASYNC"},
    {DL_IPX25, "DL_IPX25"},
    {DL_LOOP, "DL_LOOP"},
    {DL_FC, "DL_FC"},
    {DL_ATM, "DL_ATM"},
    {DL_IPATM, "DL_IPATM"},
    {DL_X25, "DL_X25"},
    {DL_ISDN, "DL_ISDN"},
    {DL_HIPPI, "DL_HIPPI"},
    {DL_100VG, "DL_100VG"},
    {DL_100VGTPR, "DL_100VGTPR"},
    {DL_ETH_CSMA, "DL_ETH_CSMA"},
    {DL_100BT, "DL_100BT"},
};

/// The listed name of code, or the fallback text formatted into buf.
const char* lookup(std::span<const Name> names, std::uint32_t code, char (&buf)[80],
                   const char* fallback) {
  // A linear scan in which the first match wins, so a second row with the same code would never be
  // reached.
  for (const Name& n : names)
    if (n.code == code) return n.text;
  // The fallback must hold exactly one %x conversion, because code is the only argument. The
  // longest one in use, for the service mode, takes 32 characters plus at most 8 hex digits, which
  // fits the 80 with its terminator.
  std::snprintf(buf, sizeof buf, fallback, code);
  return buf;
}

}  // namespace

const char* dlprim(std::uint32_t prim) {
  // Static because lookup may return a pointer into it, which has to stay valid after this routine
  // returns.
  static char buf[80];
  return lookup(primitives, prim, buf, "unknown primitive 0x%x");
}

const char* dlstate(std::uint32_t state) {
  static char buf[80];
  return lookup(states, state, buf, "unknown state 0x%x");
}

const char* dlerrno(std::uint32_t e) {
  static char buf[80];
  return lookup(errnos, e, buf, "unknown dlpi errno 0x%x");
}

const char* dlpromisclevel(std::uint32_t level) {
  static char buf[80];
  return lookup(promisc_levels, level, buf, "unknown promisc level 0x%x");
}

const char* dlservicemode(std::uint32_t mode) {
  static char buf[80];
  return lookup(service_modes, mode, buf, "unknown provider service mode 0x%x");
}

const char* dlstyle(std::uint32_t style) {
  static char buf[80];
  return lookup(styles, style, buf, "unknown provider style 0x%x");
}

// The parameter can't be called media here, since that would hide the table handed to lookup.
const char* dlmactype(std::uint32_t media_type) {
  static char buf[80];
  return lookup(media, media_type, buf, "unknown media type 0x%x");
}

}  // namespace portaccess
