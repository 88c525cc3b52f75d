#include "zeb_trace/parse_sdlc.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace zeb_trace {

namespace {

using kav::trace_rec;

struct Unnumbered {
  unsigned control;  // with P/F set
  const char* name;
};

// Unnumbered commands and responses, looked up with the P/F bit set so that
// a command and its response with P/F clear share one row.
constexpr Unnumbered unnumbered_names[] = {
    {0x13, "UI"},   {0x17, "RIM/SIM"}, {0x1F, "DM"},    {0x33, "UP"},    {0x3F, "SABM"},
    {0x53, "RD/DISC"}, {0x73, "UA"},   {0x93, "SNRM"},  {0x97, "FRMR"},  {0xBF, "XID"},
    {0xD7, "CFGR"}, {0xDF, "SNRME"},   {0xF3, "TEST"},  {0xFF, "BCN"},
};

constexpr const char UNKNOWN_FRAME[] = "UNKNOWN!!!";

const char* unnumbered_name(unsigned control) {
  const unsigned key = control | 0x10;
  for (const Unnumbered& u : unnumbered_names)
    if (u.control == key) return u.name;
  return UNKNOWN_FRAME;
}

// Supervisory frames by the low four bits of the control field.
const char* supervisory_name(unsigned control) {
  switch (control & 0x0f) {
    case 0x1: return "RR";
    case 0x5: return "RNR";
    case 0x9: return "REJ";
    default: return UNKNOWN_FRAME;
  }
}

// Frame reject: its information field starts at frame byte 3, the rejected
// control field, then the receiver's N(R) and N(S), then the W X Y Z bits.
// Z is the whole upper part of byte 5, as the driver's peers report it.
void print_frmr(const trace_rec& r, const char* name, unsigned pf) {
  const unsigned rejected = (r.tr_data1 >> 8) & 0xff;
  const unsigned byte4 = r.tr_data1 & 0xff;
  const unsigned byte5 = r.tr_data2 >> 24;
  std::printf(" fm: %s P/F=%x C=%x Nr=%x Ns=%x Z=%x Y=%x X=%x W=%x\n", name, pf, rejected,
              byte4 >> 5, (byte4 >> 1) & 7, byte5 >> 3, (byte5 >> 2) & 1, (byte5 >> 1) & 1,
              byte5 & 1);
}

}  // namespace

int parse_sdlc(const trace_rec& r) {
  if (r.tr_event != kav::TR_TXFRAME && r.tr_event != kav::TR_RXFRAME) return 0;

  // hh:mm:ss are characters 11 to 18 of the ctime text.
  const std::time_t when = r.tr_time;
  char tod[9];
  std::memcpy(tod, std::ctime(&when) + 11, 8);
  tod[8] = '\0';

  const int unit = r.tr_unit;
  const int len = r.tr_len;
  if (r.tr_event == kav::TR_TXFRAME) {
    std::printf("%s %08x kav%d len=%04d  T: %08x %08x", tod, static_cast<unsigned>(r.tr_stamp), unit,
                len, r.tr_data1, r.tr_data2);
  } else {
    // The receiving header is "%s % 08x kav%x ...": the blank flag has no
    // effect on a hexadecimal conversion (C++ leaves it undefined there), so
    // the stamp is printed exactly as on a sending line. The unit, however,
    // is in hexadecimal here.
    std::printf("%s %08x kav%x len=%04d  R: %08x %08x", tod, static_cast<unsigned>(r.tr_stamp),
                static_cast<unsigned>(unit), len, r.tr_data1, r.tr_data2);
  }

  const unsigned control = (r.tr_data1 >> 16) & 0xff;
  const unsigned pf = (control >> 4) & 1;
  const unsigned nr = control >> 5;
  const unsigned ns = (control >> 1) & 7;
  if ((control & 1) == 0) {
    std::printf(" fm: %s P/F=%x Nr=%x Ns=%x\n", "I-FR", pf, nr, ns);
  } else if ((control & 3) == 1) {
    std::printf(" fm: %s P/F=%x Nr=%x\n", supervisory_name(control), pf, nr);
  } else {
    const char* name = unnumbered_name(control);
    if (std::strcmp(name, "FRMR") == 0)
      print_frmr(r, name, pf);
    else
      std::printf(" fm: %s P/F=%x\n", name, pf);
  }
  return 1;
}

}  // namespace zeb_trace
