// Field-by-field printing of DLPI control parts on standard output. Every
// field is read within the bytes received (dlpi_fields.h); addresses are
// converted before a printer's first line.
#include "portaccess/dlpi_print.h"

#include <cstddef>
#include <cstdio>

#include "portaccess/dlpi.h"
#include "portaccess/dlpi_fields.h"
#include "portaccess/report.h"

namespace portaccess {

namespace {

/// A received control part and the bounded reads of its fields, each named
/// by its byte offset in the record (offsetof).
struct Ctl {
  // Borrowed, not owned: the received bytes must stay in place as long as the Ctl is used.
  const void* dlp;
  // Handed unchanged to each read, which does its own bounds check, so the printers don't test the
  // length before asking for a field.
  int len;

  std::uint32_t x(std::size_t off) const { return dlword(dlp, len, off); }
  // Reinterprets the word as signed for %d: 0xffffffff prints as -1, and a length or offset above
  // 0x7fffffff shows up negative.
  int d(std::size_t off) const { return static_cast<int>(dlword(dlp, len, off)); }
  // Widens the 16-bit field without sign, so the result is 0 to 65535 and 0xffff reads as 65535,
  // not -1.
  int h(std::size_t off) const { return dlhalf(dlp, len, off); }
  /// Address text of the bytes whose offset is in the field at off_field
  /// and whose length is in the field at len_field.
  void addr(std::size_t off_field, std::size_t len_field, char* text) const {
    // Only the text is cut to the received bytes; the printers still show the claimed length and
    // offset. With len 24, offset 20 and length 6, the text covers the four bytes 20 to 23 while
    // the printed length stays 6.
    dladdrtext(dlp, len, off_field, len_field, text);
  }
};

/// The three DL_SUBS_* printers; DL_SUBS_BIND_REQ labels the length
/// sub_sap_len, the others sub_sap_length.
template <typename R>
void print_subs(const Ctl& c, const char* name, const char* len_label) {
  char sap[ADDR_TEXT_MAX];
  // R picks the record type, so the offsets follow each record's own layout even though the field
  // names are shared.
  c.addr(offsetof(R, dl_subs_sap_offset), offsetof(R, dl_subs_sap_length), sap);
  std::printf("%s:  subs_sap_offset %d %s %d\n", name, c.d(offsetof(R, dl_subs_sap_offset)),
              len_label, c.d(offsetof(R, dl_subs_sap_length)));
  // The SAP is shown as address bytes in hex, such as 8:0, and not as one number.
  std::printf("sap %s\n", sap);
}

/// DL_TEST_REQ/RES and DL_XID_REQ/RES: one destination address.
template <typename R>
void print_test_req(const Ctl& c, const char* name) {
  char dest[ADDR_TEXT_MAX];
  c.addr(offsetof(R, dl_dest_addr_offset), offsetof(R, dl_dest_addr_length), dest);
  // The flag word goes through x for %x, while the length and offset go through d for %d, so each
  // argument has the signedness its conversion expects.
  std::printf("%s:  flag 0x%x dest_addr_length %d dest_addr_offset %d\n", name,
              c.x(offsetof(R, dl_flag)), c.d(offsetof(R, dl_dest_addr_length)),
              c.d(offsetof(R, dl_dest_addr_offset)));
  std::printf("dest_addr %s\n", dest);
}

/// DL_TEST_IND/CON and DL_XID_IND/CON: destination and source addresses.
template <typename R>
void print_test_ind(const Ctl& c, const char* name) {
  // Two buffers are needed because both texts are made before the first line and must survive
  // until the last two.
  char dest[ADDR_TEXT_MAX];
  char src[ADDR_TEXT_MAX];
  c.addr(offsetof(R, dl_dest_addr_offset), offsetof(R, dl_dest_addr_length), dest);
  c.addr(offsetof(R, dl_src_addr_offset), offsetof(R, dl_src_addr_length), src);
  std::printf("%s:  flag 0x%x dest_addr_length %d dest_addr_offset %d\n", name,
              c.x(offsetof(R, dl_flag)), c.d(offsetof(R, dl_dest_addr_length)),
              c.d(offsetof(R, dl_dest_addr_offset)));
  std::printf("src_addr_length %d src_addr_offset %d\n", c.d(offsetof(R, dl_src_addr_length)),
              c.d(offsetof(R, dl_src_addr_offset)));
  std::printf("dest_addr %s\n", dest);
  std::printf("src_addr %s\n", src);
}

/// The printers that show one address after a first line.
template <typename R>
void print_addr_req(const Ctl& c, const char* name) {
  char addr[ADDR_TEXT_MAX];
  // Works for any record that has dl_addr_offset and dl_addr_length; a type lacking either fails
  // to compile when the template is used.
  c.addr(offsetof(R, dl_addr_offset), offsetof(R, dl_addr_length), addr);
  std::printf("%s:  addr_length %d addr_offset %d\n", name, c.d(offsetof(R, dl_addr_length)),
              c.d(offsetof(R, dl_addr_offset)));
  std::printf("addr %s\n", addr);
}

using Printer = void (*)(const void*, int);

// Pairs a primitive with its printer. The common signature is why even printers that read no field
// take the pointer and the length.
struct Dispatch {
  std::uint32_t prim;
  Printer print;
};

// The functions are defined further down, so the table relies on their declarations in
// dlpi_print.h. A new printer needs a declaration there and a row here before printdlprim can
// reach it; the order of rows matters only if a primitive is listed twice.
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
  // Fewer than four received bytes give 0 here, so such a part is dispatched as if it carried code
  // 0.
  const std::uint32_t prim = dlprimitive(dlp, ctl_len);
  for (const Dispatch& p : printers) {
    if (p.prim == prim) {
      p.print(dlp, ctl_len);
      // Leaving at the first match keeps a printed part from falling through to the err call after
      // the loop.
      return;
    }
  }
  // A primitive that dlprim can name but that has no row, such as DL_CONNECT_REQ, ends here as
  // well.
  err("printdlprim:  unknown primitive type 0x%x", prim);
}

// The record has nothing to show beyond its primitive, so the arguments stay unnamed and exist
// only to fit Printer.
void printdlinforeq(const void*, int) { std::printf("DL_INFO_REQ\n"); }

void printdlinfoack(const void* dlp, int ctl_len) {
  using R = dl_info_ack_t;
  const Ctl c{dlp, ctl_len};
  char addr[ADDR_TEXT_MAX];
  char brdcst[ADDR_TEXT_MAX];
  // The link address and the broadcast address each have their own offset and length pair in the
  // record, and each is bounded on its own: one may be cut or empty while the other is complete.
  c.addr(offsetof(R, dl_addr_offset), offsetof(R, dl_addr_length), addr);
  c.addr(offsetof(R, dl_brdcst_addr_offset), offsetof(R, dl_brdcst_addr_length), brdcst);
  std::printf("DL_INFO_ACK:  max_sdu %d min_sdu %d\n", c.d(offsetof(R, dl_max_sdu)),
              c.d(offsetof(R, dl_min_sdu)));
  // Two naming routines in one call are fine because each formats into its own static buffer;
  // calling dlstate twice here could show one text for both codes.
  std::printf("addr_length %d mac_type %s current_state %s\n", c.d(offsetof(R, dl_addr_length)),
              dlmactype(c.x(offsetof(R, dl_mac_type))),
              dlstate(c.x(offsetof(R, dl_current_state))));
  // The service mode is a full 32-bit word in this record, unlike the 16-bit field of the bind
  // request, hence x and not h.
  std::printf("sap_length %d service_mode %s qos_length %d\n", c.d(offsetof(R, dl_sap_length)),
              dlservicemode(c.x(offsetof(R, dl_service_mode))), c.d(offsetof(R, dl_qos_length)));
  // Only the position and size of the QOS areas are printed; their contents are not followed.
  std::printf("qos_offset %d qos_range_length %d qos_range_offset %d\n",
              c.d(offsetof(R, dl_qos_offset)), c.d(offsetof(R, dl_qos_range_length)),
              c.d(offsetof(R, dl_qos_range_offset)));
  std::printf("provider_style %s addr_offset %d version %d\n",
              dlstyle(c.x(offsetof(R, dl_provider_style))), c.d(offsetof(R, dl_addr_offset)),
              c.d(offsetof(R, dl_version)));
  std::printf("brdcst_addr_length %d brdcst_addr_offset %d\n",
              c.d(offsetof(R, dl_brdcst_addr_length)), c.d(offsetof(R, dl_brdcst_addr_offset)));
  std::printf("addr %s\n", addr);
  std::printf("brdcst_addr %s\n", brdcst);
}

void printdlbindreq(const void* dlp, int ctl_len) {
  using R = dl_bind_req_t;
  const Ctl c{dlp, ctl_len};
  std::printf("DL_BIND_REQ:  sap %d max_conind %d\n", c.d(offsetof(R, dl_sap)),
              c.d(offsetof(R, dl_max_conind)));
  // service_mode and conn_mgmt are neighbouring 16-bit fields, so they must be read with h. A
  // 32-bit read at service_mode would take in both: on a little-endian machine mode 2 with
  // conn_mgmt 1 would give 0x10002, which is no listed mode. The cast only matches the parameter
  // type of dlservicemode, as h is never negative.
  std::printf("service_mode %s conn_mgmt %d xidtest_flg 0x%x\n",
              dlservicemode(static_cast<std::uint32_t>(c.h(offsetof(R, dl_service_mode)))),
              c.h(offsetof(R, dl_conn_mgmt)), c.x(offsetof(R, dl_xidtest_flg)));
}

void printdlbindack(const void* dlp, int ctl_len) {
  using R = dl_bind_ack_t;
  const Ctl c{dlp, ctl_len};
  char addr[ADDR_TEXT_MAX];
  // This address is separate from the sap word printed on the first line; it comes from wherever
  // the record's offset points.
  c.addr(offsetof(R, dl_addr_offset), offsetof(R, dl_addr_length), addr);
  std::printf("DL_BIND_ACK:  sap %d addr_length %d addr_offset %d\n", c.d(offsetof(R, dl_sap)),
              c.d(offsetof(R, dl_addr_length)), c.d(offsetof(R, dl_addr_offset)));
  std::printf("max_conind %d xidtest_flg 0x%x\n", c.d(offsetof(R, dl_max_conind)),
              c.x(offsetof(R, dl_xidtest_flg)));
  std::printf("addr %s\n", addr);
}

void printdlunbindreq(const void*, int) { std::printf("DL_UNBIND_REQ\n"); }

// The three subs printers differ in record type, printed name and length label; the layout of the
// output is set once in print_subs.
void printdlsubsbindreq(const void* dlp, int ctl_len) {
  print_subs<dl_subs_bind_req_t>(Ctl{dlp, ctl_len}, "DL_SUBS_BIND_REQ", "sub_sap_len");
}

void printdlsubsbindack(const void* dlp, int ctl_len) {
  print_subs<dl_subs_bind_ack_t>(Ctl{dlp, ctl_len}, "DL_SUBS_BIND_ACK", "sub_sap_length");
}

void printdlsubsunbindreq(const void* dlp, int ctl_len) {
  print_subs<dl_subs_unbind_req_t>(Ctl{dlp, ctl_len}, "DL_SUBS_UNBIND_REQ", "sub_sap_length");
}

void printdlenabmultireq(const void* dlp, int ctl_len) {
  print_addr_req<dl_enabmulti_req_t>(Ctl{dlp, ctl_len}, "DL_ENABMULTI_REQ");
}

void printdldisabmultireq(const void* dlp, int ctl_len) {
  print_addr_req<dl_disabmulti_req_t>(Ctl{dlp, ctl_len}, "DL_DISABMULTI_REQ");
}

// With a single field to read there is no need for a Ctl; dlword applies the same bounds check.
void printdlpromisconreq(const void* dlp, int ctl_len) {
  std::printf("DL_PROMISCON_REQ:  level %s\n",
              dlpromisclevel(dlword(dlp, ctl_len, offsetof(dl_promiscon_req_t, dl_level))));
}

void printdlpromiscoffreq(const void* dlp, int ctl_len) {
  std::printf("DL_PROMISCOFF_REQ:  level %s\n",
              dlpromisclevel(dlword(dlp, ctl_len, offsetof(dl_promiscoff_req_t, dl_level))));
}

void printdlunitdatareq(const void* dlp, int ctl_len) {
  using R = dl_unitdata_req_t;
  // dl_priority is a nested struct, so a member's place is the struct's offset plus the member's
  // offset within it. Behind three 32-bit words the struct starts at byte 12, which puts dl_min at
  // 12 and dl_max at 16.
  constexpr std::size_t priority = offsetof(R, dl_priority);
  const Ctl c{dlp, ctl_len};
  char addr[ADDR_TEXT_MAX];
  c.addr(offsetof(R, dl_dest_addr_offset), offsetof(R, dl_dest_addr_length), addr);
  std::printf("DL_UNITDATA_REQ:  dest_addr_length %d dest_addr_offset %d\n",
              c.d(offsetof(R, dl_dest_addr_length)), c.d(offsetof(R, dl_dest_addr_offset)));
  // Priorities are signed values, so d shows a negative one as it was sent.
  std::printf("dl_priority.min %d dl_priority.max %d\n",
              c.d(priority + offsetof(dl_priority_t, dl_min)),
              c.d(priority + offsetof(dl_priority_t, dl_max)));
  std::printf("addr %s\n", addr);
}

void printdlunitdataind(const void* dlp, int ctl_len) {
  using R = dl_unitdata_ind_t;
  const Ctl c{dlp, ctl_len};
  char dest[ADDR_TEXT_MAX];
  char src[ADDR_TEXT_MAX];
  c.addr(offsetof(R, dl_dest_addr_offset), offsetof(R, dl_dest_addr_length), dest);
  c.addr(offsetof(R, dl_src_addr_offset), offsetof(R, dl_src_addr_length), src);
  std::printf("DL_UNITDATA_IND:  dest_addr_length %d dest_addr_offset %d\n",
              c.d(offsetof(R, dl_dest_addr_length)), c.d(offsetof(R, dl_dest_addr_offset)));
  std::printf("src_addr_length %d src_addr_offset %d\n", c.d(offsetof(R, dl_src_addr_length)),
              c.d(offsetof(R, dl_src_addr_offset)));
  // Printed as the raw word in hex; it has no effect on how the two addresses are shown.
  std::printf("group_address 0x%x\n", c.x(offsetof(R, dl_group_address)));
  std::printf("dest %s\n", dest);
  std::printf("src %s\n", src);
}

void printdluderrorind(const void* dlp, int ctl_len) {
  using R = dl_uderror_ind_t;
  const Ctl c{dlp, ctl_len};
  char addr[ADDR_TEXT_MAX];
  c.addr(offsetof(R, dl_dest_addr_offset), offsetof(R, dl_dest_addr_length), addr);
  std::printf("DL_UDERROR_IND:  dest_addr_length %d dest_addr_offset %d\n",
              c.d(offsetof(R, dl_dest_addr_length)), c.d(offsetof(R, dl_dest_addr_offset)));
  // dl_unix_errno is a system error number and stays numeric, while dl_errno is a DLPI code and
  // goes through dlerrno. The two number spaces must not be swapped.
  std::printf("unix_errno %d errno %s\n", c.d(offsetof(R, dl_unix_errno)),
              dlerrno(c.x(offsetof(R, dl_errno))));
  std::printf("addr %s\n", addr);
}

void printdludqosreq(const void* dlp, int ctl_len) {
  using R = dl_udqos_req_t;
  const Ctl c{dlp, ctl_len};
  // Tells where the QOS data lies and how long it claims to be, without reading the data itself.
  std::printf("DL_UDQOS_REQ:  qos_length %d qos_offset %d\n", c.d(offsetof(R, dl_qos_length)),
              c.d(offsetof(R, dl_qos_offset)));
}

void printdlphysaddrreq(const void* dlp, int ctl_len) {
  std::printf("DL_PHYS_ADDR_REQ:  addr_type 0x%x\n",
              dlword(dlp, ctl_len, offsetof(dl_phys_addr_req_t, dl_addr_type)));
}

void printdlsetphysaddrreq(const void* dlp, int ctl_len) {
  print_addr_req<dl_set_phys_addr_req_t>(Ctl{dlp, ctl_len}, "DL_SET_PHYS_ADDR_REQ");
}

void printdlphysaddrack(const void* dlp, int ctl_len) {
  print_addr_req<dl_phys_addr_ack_t>(Ctl{dlp, ctl_len}, "DL_PHYS_ADDR_ACK");
}

void printdldetachreq(const void*, int) { std::printf("DL_DETACH_REQ\n"); }

// A ppa above 0x7fffffff would appear negative because of the cast to int.
void printdlattachreq(const void* dlp, int ctl_len) {
  std::printf("DL_ATTACH_REQ:  ppa %d\n",
              static_cast<int>(dlword(dlp, ctl_len, offsetof(dl_attach_req_t, dl_ppa))));
}

// The primitive named here is the request being acknowledged, not the DL_OK_ACK itself, so it is
// read from dl_correct_primitive and not through dlprimitive.
void printdlokack(const void* dlp, int ctl_len) {
  std::printf("DL_OK_ACK:  correct_primitive %s\n",
              dlprim(dlword(dlp, ctl_len, offsetof(dl_ok_ack_t, dl_correct_primitive))));
}

void printdlerrorack(const void* dlp, int ctl_len) {
  using R = dl_error_ack_t;
  const Ctl c{dlp, ctl_len};
  // Both names come from different routines, so neither overwrites the other.
  std::printf("DL_ERROR_ACK:  error_primitive %s errno %s unix_errno %d\n",
              dlprim(c.x(offsetof(R, dl_error_primitive))), dlerrno(c.x(offsetof(R, dl_errno))),
              c.d(offsetof(R, dl_unix_errno)));
}

// The test and XID printers below share two templates: requests and responses show one address,
// indications and confirmations show two. Each passes its own record type, so a change to one
// record's layout affects only its own printer.
void printdltestreq(const void* dlp, int ctl_len) {
  print_test_req<dl_test_req_t>(Ctl{dlp, ctl_len}, "DL_TEST_REQ");
}
void printdltestres(const void* dlp, int ctl_len) {
  print_test_req<dl_test_res_t>(Ctl{dlp, ctl_len}, "DL_TEST_RES");
}
void printdlxidreq(const void* dlp, int ctl_len) {
  print_test_req<dl_xid_req_t>(Ctl{dlp, ctl_len}, "DL_XID_REQ");
}
void printdlxidres(const void* dlp, int ctl_len) {
  print_test_req<dl_xid_res_t>(Ctl{dlp, ctl_len}, "DL_XID_RES");
}
// Uses the two-address form, since an indication also carries the sender's address.
void printdltestind(const void* dlp, int ctl_len) {
  print_test_ind<dl_test_ind_t>(Ctl{dlp, ctl_len}, "DL_TEST_IND");
}
void printdltestcon(const void* dlp, int ctl_len) {
  print_test_ind<dl_test_con_t>(Ctl{dlp, ctl_len}, "DL_TEST_CON");
}
void printdlxidind(const void* dlp, int ctl_len) {
  print_test_ind<dl_xid_ind_t>(Ctl{dlp, ctl_len}, "DL_XID_IND");
}
void printdlxidcon(const void* dlp, int ctl_len) {
  print_test_ind<dl_xid_con_t>(Ctl{dlp, ctl_len}, "DL_XID_CON");
}

}  // namespace portaccess
