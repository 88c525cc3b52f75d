// Field-by-field printing of DLPI control parts on standard output. Every
// field is read within the bytes received (dlpi_fields.h); addresses are
// converted before a printer's first line.
#include "portaccess/dlpi_print.h"

#include <cstdio>

#include "portaccess/dlpi.h"
#include "portaccess/dlpi_fields.h"
#include "portaccess/report.h"

namespace portaccess {

namespace {

/// A received control part and the bounded reads of its fields.
struct Ctl {
  const void* dlp;
  int len;

  std::uint32_t x(std::uint32_t off) const { return dlword(dlp, len, off); }
  int d(std::uint32_t off) const { return static_cast<int>(dlword(dlp, len, off)); }
  int h(std::uint32_t off) const { return dlhalf(dlp, len, off); }
  /// Address text of the bytes at the offset in word off_field, length in
  /// word len_field.
  void addr(std::uint32_t off_field, std::uint32_t len_field, char* text) const {
    dladdrtext(dlp, len, off_field, len_field, text);
  }
};

/// The three DL_SUBS_* printers; DL_SUBS_BIND_REQ labels the length
/// sub_sap_len, the others sub_sap_length.
void print_subs(const Ctl& c, const char* name, const char* len_label) {
  char sap[ADDR_TEXT_MAX];
  c.addr(4, 8, sap);
  std::printf("%s:  subs_sap_offset %d %s %d\n", name, c.d(4), len_label, c.d(8));
  std::printf("sap %s\n", sap);
}

/// DL_TEST_REQ/RES and DL_XID_REQ/RES: one destination address.
void print_test_req(const Ctl& c, const char* name) {
  char dest[ADDR_TEXT_MAX];
  c.addr(12, 8, dest);
  std::printf("%s:  flag 0x%x dest_addr_length %d dest_addr_offset %d\n", name, c.x(4), c.d(8),
              c.d(12));
  std::printf("dest_addr %s\n", dest);
}

/// DL_TEST_IND/CON and DL_XID_IND/CON: destination and source addresses.
void print_test_ind(const Ctl& c, const char* name) {
  char dest[ADDR_TEXT_MAX];
  char src[ADDR_TEXT_MAX];
  c.addr(12, 8, dest);
  c.addr(20, 16, src);
  std::printf("%s:  flag 0x%x dest_addr_length %d dest_addr_offset %d\n", name, c.x(4), c.d(8),
              c.d(12));
  std::printf("src_addr_length %d src_addr_offset %d\n", c.d(16), c.d(20));
  std::printf("dest_addr %s\n", dest);
  std::printf("src_addr %s\n", src);
}

/// The printers that show one address at (8, 4) after a first line.
void print_addr_req(const Ctl& c, const char* name) {
  char addr[ADDR_TEXT_MAX];
  c.addr(8, 4, addr);
  std::printf("%s:  addr_length %d addr_offset %d\n", name, c.d(4), c.d(8));
  std::printf("addr %s\n", addr);
}

using Printer = void (*)(const void*, int);

struct Dispatch {
  std::uint32_t prim;
  Printer print;
};

constexpr Dispatch printers[] = {
    {DL_INFO_REQ, printdlinforeq},
    {DL_BIND_REQ, printdlbindreq},
    {DL_UNBIND_REQ, printdlunbindreq},
    {DL_INFO_ACK, printdlinfoack},
    {DL_BIND_ACK, printdlbindack},
    {DL_ERROR_ACK, printdlerrorack},
    {DL_OK_ACK, printdlokack},
    {DL_UNITDATA_REQ, printdlunitdatareq},
    {DL_UNITDATA_IND, printdlunitdataind},
    {DL_UDERROR_IND, printdluderrorind},
    {DL_UDQOS_REQ, printdludqosreq},
    {DL_ATTACH_REQ, printdlattachreq},
    {DL_DETACH_REQ, printdldetachreq},
    {DL_SUBS_UNBIND_REQ, printdlsubsunbindreq},
    {DL_SUBS_BIND_REQ, printdlsubsbindreq},
    {DL_SUBS_BIND_ACK, printdlsubsbindack},
    {DL_ENABMULTI_REQ, printdlenabmultireq},
    {DL_DISABMULTI_REQ, printdldisabmultireq},
    {DL_PROMISCON_REQ, printdlpromisconreq},
    {DL_PROMISCOFF_REQ, printdlpromiscoffreq},
    {DL_PHYS_ADDR_REQ, printdlphysaddrreq},
    {DL_PHYS_ADDR_ACK, printdlphysaddrack},
    {DL_SET_PHYS_ADDR_REQ, printdlsetphysaddrreq},
};

}  // namespace

void printdlprim(const void* dlp, int ctl_len) {
  const std::uint32_t prim = dlword(dlp, ctl_len, 0);
  for (const Dispatch& p : printers) {
    if (p.prim == prim) {
      p.print(dlp, ctl_len);
      return;
    }
  }
  err("printdlprim:  unknown primitive type 0x%x", prim);
}

void printdlinforeq(const void*, int) { std::printf("DL_INFO_REQ\n"); }

void printdlinfoack(const void* dlp, int ctl_len) {
  const Ctl c{dlp, ctl_len};
  char addr[ADDR_TEXT_MAX];
  char brdcst[ADDR_TEXT_MAX];
  c.addr(56, 12, addr);
  c.addr(68, 64, brdcst);
  std::printf("DL_INFO_ACK:  max_sdu %d min_sdu %d\n", c.d(4), c.d(8));
  std::printf("addr_length %d mac_type %s current_state %s\n", c.d(12), dlmactype(c.x(16)),
              dlstate(c.x(24)));
  std::printf("sap_length %d service_mode %s qos_length %d\n", c.d(28), dlservicemode(c.x(32)),
              c.d(36));
  std::printf("qos_offset %d qos_range_length %d qos_range_offset %d\n", c.d(40), c.d(44), c.d(48));
  std::printf("provider_style %s addr_offset %d version %d\n", dlstyle(c.x(52)), c.d(56), c.d(60));
  std::printf("brdcst_addr_length %d brdcst_addr_offset %d\n", c.d(64), c.d(68));
  std::printf("addr %s\n", addr);
  std::printf("brdcst_addr %s\n", brdcst);
}

void printdlbindreq(const void* dlp, int ctl_len) {
  const Ctl c{dlp, ctl_len};
  std::printf("DL_BIND_REQ:  sap %d max_conind %d\n", c.d(4), c.d(8));
  std::printf("service_mode %s conn_mgmt %d xidtest_flg 0x%x\n",
              dlservicemode(static_cast<std::uint32_t>(c.h(12))), c.h(14), c.x(16));
}

void printdlbindack(const void* dlp, int ctl_len) {
  const Ctl c{dlp, ctl_len};
  char addr[ADDR_TEXT_MAX];
  c.addr(12, 8, addr);
  std::printf("DL_BIND_ACK:  sap %d addr_length %d addr_offset %d\n", c.d(4), c.d(8), c.d(12));
  std::printf("max_conind %d xidtest_flg 0x%x\n", c.d(16), c.x(20));
  std::printf("addr %s\n", addr);
}

void printdlunbindreq(const void*, int) { std::printf("DL_UNBIND_REQ\n"); }

void printdlsubsbindreq(const void* dlp, int ctl_len) {
  print_subs(Ctl{dlp, ctl_len}, "DL_SUBS_BIND_REQ", "sub_sap_len");
}

void printdlsubsbindack(const void* dlp, int ctl_len) {
  print_subs(Ctl{dlp, ctl_len}, "DL_SUBS_BIND_ACK", "sub_sap_length");
}

void printdlsubsunbindreq(const void* dlp, int ctl_len) {
  print_subs(Ctl{dlp, ctl_len}, "DL_SUBS_UNBIND_REQ", "sub_sap_length");
}

void printdlenabmultireq(const void* dlp, int ctl_len) {
  print_addr_req(Ctl{dlp, ctl_len}, "DL_ENABMULTI_REQ");
}

void printdldisabmultireq(const void* dlp, int ctl_len) {
  print_addr_req(Ctl{dlp, ctl_len}, "DL_DISABMULTI_REQ");
}

void printdlpromisconreq(const void* dlp, int ctl_len) {
  std::printf("DL_PROMISCON_REQ:  level %s\n", dlpromisclevel(dlword(dlp, ctl_len, 4)));
}

void printdlpromiscoffreq(const void* dlp, int ctl_len) {
  std::printf("DL_PROMISCOFF_REQ:  level %s\n", dlpromisclevel(dlword(dlp, ctl_len, 4)));
}

void printdlunitdatareq(const void* dlp, int ctl_len) {
  const Ctl c{dlp, ctl_len};
  char addr[ADDR_TEXT_MAX];
  c.addr(8, 4, addr);
  std::printf("DL_UNITDATA_REQ:  dest_addr_length %d dest_addr_offset %d\n", c.d(4), c.d(8));
  std::printf("dl_priority.min %d dl_priority.max %d\n", c.d(12), c.d(16));
  std::printf("addr %s\n", addr);
}

void printdlunitdataind(const void* dlp, int ctl_len) {
  const Ctl c{dlp, ctl_len};
  char dest[ADDR_TEXT_MAX];
  char src[ADDR_TEXT_MAX];
  c.addr(8, 4, dest);
  c.addr(16, 12, src);
  std::printf("DL_UNITDATA_IND:  dest_addr_length %d dest_addr_offset %d\n", c.d(4), c.d(8));
  std::printf("src_addr_length %d src_addr_offset %d\n", c.d(12), c.d(16));
  std::printf("group_address 0x%x\n", c.x(20));
  std::printf("dest %s\n", dest);
  std::printf("src %s\n", src);
}

void printdluderrorind(const void* dlp, int ctl_len) {
  const Ctl c{dlp, ctl_len};
  char addr[ADDR_TEXT_MAX];
  c.addr(8, 4, addr);
  std::printf("DL_UDERROR_IND:  dest_addr_length %d dest_addr_offset %d\n", c.d(4), c.d(8));
  std::printf("unix_errno %d errno %s\n", c.d(12), dlerrno(c.x(16)));
  std::printf("addr %s\n", addr);
}

void printdludqosreq(const void* dlp, int ctl_len) {
  const Ctl c{dlp, ctl_len};
  std::printf("DL_UDQOS_REQ:  qos_length %d qos_offset %d\n", c.d(4), c.d(8));
}

void printdlphysaddrreq(const void* dlp, int ctl_len) {
  std::printf("DL_PHYS_ADDR_REQ:  addr_type 0x%x\n", dlword(dlp, ctl_len, 4));
}

void printdlsetphysaddrreq(const void* dlp, int ctl_len) {
  print_addr_req(Ctl{dlp, ctl_len}, "DL_SET_PHYS_ADDR_REQ");
}

void printdlphysaddrack(const void* dlp, int ctl_len) {
  print_addr_req(Ctl{dlp, ctl_len}, "DL_PHYS_ADDR_ACK");
}

void printdldetachreq(const void*, int) { std::printf("DL_DETACH_REQ\n"); }

void printdlattachreq(const void* dlp, int ctl_len) {
  std::printf("DL_ATTACH_REQ:  ppa %d\n", static_cast<int>(dlword(dlp, ctl_len, 4)));
}

void printdlokack(const void* dlp, int ctl_len) {
  std::printf("DL_OK_ACK:  correct_primitive %s\n", dlprim(dlword(dlp, ctl_len, 4)));
}

void printdlerrorack(const void* dlp, int ctl_len) {
  const Ctl c{dlp, ctl_len};
  // Both names come from different routines, so neither overwrites the other.
  std::printf("DL_ERROR_ACK:  error_primitive %s errno %s unix_errno %d\n", dlprim(c.x(4)),
              dlerrno(c.x(8)), c.d(12));
}

void printdltestreq(const void* dlp, int ctl_len) { print_test_req(Ctl{dlp, ctl_len}, "DL_TEST_REQ"); }
void printdltestres(const void* dlp, int ctl_len) { print_test_req(Ctl{dlp, ctl_len}, "DL_TEST_RES"); }
void printdlxidreq(const void* dlp, int ctl_len) { print_test_req(Ctl{dlp, ctl_len}, "DL_XID_REQ"); }
void printdlxidres(const void* dlp, int ctl_len) { print_test_req(Ctl{dlp, ctl_len}, "DL_XID_RES"); }
void printdltestind(const void* dlp, int ctl_len) { print_test_ind(Ctl{dlp, ctl_len}, "DL_TEST_IND"); }
void printdltestcon(const void* dlp, int ctl_len) { print_test_ind(Ctl{dlp, ctl_len}, "DL_TEST_CON"); }
void printdlxidind(const void* dlp, int ctl_len) { print_test_ind(Ctl{dlp, ctl_len}, "DL_XID_IND"); }
void printdlxidcon(const void* dlp, int ctl_len) { print_test_ind(Ctl{dlp, ctl_len}, "DL_XID_CON"); }

}  // namespace portaccess
