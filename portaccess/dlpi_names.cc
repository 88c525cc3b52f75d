// The DLPI names of primitives, states, errors, promiscuous levels, service
// modes, provider styles and media types.
#include <cstdio>
#include <span>

#include "portaccess/dlpi_print.h"

namespace portaccess {

namespace {

struct Name {
  std::uint32_t code;
  const char* text;
};

constexpr Name primitives[] = {
    {0x00, "DL_INFO_REQ"},       {0x01, "DL_BIND_REQ"},       {0x02, "DL_UNBIND_REQ"},
    {0x03, "DL_INFO_ACK"},       {0x04, "DL_BIND_ACK"},       {0x05, "DL_ERROR_ACK"},
    {0x06, "DL_OK_ACK"},         {0x07, "DL_UNITDATA_REQ"},   {0x08, "DL_UNITDATA_IND"},
    {0x09, "DL_UDERROR_IND"},    {0x0a, "DL_UDQOS_REQ"},      {0x0b, "DL_ATTACH_REQ"},
    {0x0c, "DL_DETACH_REQ"},     {0x0d, "DL_CONNECT_REQ"},    {0x0e, "DL_CONNECT_IND"},
    {0x0f, "DL_CONNECT_RES"},    {0x10, "DL_CONNECT_CON"},    {0x11, "DL_TOKEN_REQ"},
    {0x12, "DL_TOKEN_ACK"},      {0x13, "DL_DISCONNECT_REQ"}, {0x14, "DL_DISCONNECT_IND"},
    {0x17, "DL_RESET_REQ"},      {0x18, "DL_RESET_IND"},      {0x19, "DL_RESET_RES"},
    {0x1a, "DL_RESET_CON"},      {0x1b, "DL_SUBS_BIND_REQ"},  {0x1c, "DL_SUBS_BIND_ACK"},
};

constexpr Name states[] = {
    {0x00, "DL_UNBOUND"},
    {0x01, "DL_BIND_PENDING"},
    {0x02, "DL_UNBIND_PENDING"},
    {0x03, "DL_IDLE"},
    {0x04, "DL_UNATTACHED"},
    {0x05, "DL_ATTACH_PENDING"},
    {0x06, "DL_DETACH_PENDING"},
    {0x07, "DL_UDQOS_PENDING"},
    {0x08, "DL_OUTCON_PENDING"},
    {0x09, "DL_INCON_PENDING"},
    {0x0a, "DL_CONN_RES_PENDING"},
    {0x0b, "DL_DATAXFER"},
    {0x0c, "DL_USER_RESET_PENDING"},
    {0x0d, "DL_PROV_RESET_PENDING"},
    {0x0e, "DL_RESET_RES_PENDING"},
    {0x0f, "DL_DISCON8_PENDING"},
    {0x10, "DL_DISCON9_PENDING"},
    {0x11, "DL_DISCON11_PENDING"},
    {0x12, "DL_DISCON12_PENDING"},
    {0x13, "DL_DISCON13_PENDING"},
    {0x14, "DL_SUBS_BIND_PND"},
};

constexpr Name errnos[] = {
    {0x00, "DL_BADSAP"},      {0x01, "DL_BADADDR"},       {0x02, "DL_ACCESS"},
    {0x03, "DL_OUTSTATE"},    {0x04, "DL_SYSERR"},        {0x05, "DL_BADCORR"},
    {0x06, "DL_BADDATA"},     {0x07, "DL_UNSUPPORTED"},   {0x08, "DL_BADPPA"},
    {0x09, "DL_BADPRIM"},     {0x0a, "DL_BADQOSPARAM"},   {0x0b, "DL_BADQOSTYPE"},
    {0x0c, "DL_BADTOKEN"},    {0x0d, "DL_BOUND"},         {0x0e, "DL_INITFAILED"},
    {0x0f, "DL_NOADDR"},      {0x10, "DL_NOTINIT"},       {0x11, "DL_UNDELIVERABLE"},
    {0x12, "DL_NOTSUPPORTED"}, {0x13, "DL_TOOMANY"},      {0x14, "DL_NOTENAB"},
    {0x15, "DL_BUSY"},        {0x16, "DL_NOAUTO"},        {0x17, "DL_NOXIDAUTO"},
    {0x18, "DL_NOTESTAUTO"},  {0x19, "DL_XIDAUTO"},       {0x1a, "DL_TESTAUTO"},
    {0x1b, "DL_PENDING"},
};

constexpr Name promisc_levels[] = {
    {1, "DL_PROMISC_PHYS"},
    {2, "DL_PROMISC_SAP"},
    {3, "DL_PROMISC_MULTI"},
};

constexpr Name service_modes[] = {
    {1, "DL_CODLS"},
    {2, "DL_CLDLS"},
    {3, "DL_CODLS|DL_CLDLS"},
};

constexpr Name styles[] = {
    {0x500, "DL_STYLE1"},
    {0x501, "DL_STYLE2"},
};

constexpr Name media[] = {
    {0x00, "DL_CSMACD"}, {0x01, "DL_TPB"},     {0x02, "DL_TPR"},      {0x03, "DL_METRO"},
    {0x04, "DL_ETHER"},  {0x05, "DL_HDLC"},    {0x06, "DL_CHAR"},     {0x07, "DL_CTCA"},
    {0x09, "DL_OTHER"},  {0x0a, "DL_FRAME"},   {0x0b, "DL_MPFRAME"},  {0x0c, "DL_ASYNC"},
    {0x0d, "DL_IPX25"},  {0x0e, "DL_LOOP"},    {0x10, "DL_FC"},       {0x11, "DL_ATM"},
    {0x12, "DL_IPATM"},  {0x13, "DL_X25"},     {0x14, "DL_ISDN"},     {0x15, "DL_HIPPI"},
    {0x16, "DL_100VG"},  {0x17, "DL_100VGTPR"}, {0x18, "DL_ETH_CSMA"}, {0x19, "DL_100BT"},
};

/// The listed name of code, or the fallback text formatted into buf.
const char* lookup(std::span<const Name> names, std::uint32_t code, char (&buf)[80],
                   const char* fallback) {
  for (const Name& n : names)
    if (n.code == code) return n.text;
  std::snprintf(buf, sizeof buf, fallback, code);
  return buf;
}

}  // namespace

const char* dlprim(std::uint32_t prim) {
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

const char* dlmactype(std::uint32_t media_type) {
  static char buf[80];
  return lookup(media, media_type, buf, "unknown media type 0x%x");
}

}  // namespace portaccess
