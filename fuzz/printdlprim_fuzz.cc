// Fuzz target: the DLPI printers on a received control part of any length.
// printdlprim ends the process for a primitive it has no printer for, which
// is its contract and no fault, so the first word is mapped onto a primitive
// that has one: a listed code is kept as it is (real control parts are
// seeds as they stand), any other value chooses a printer by its index.
// The printers that printdlprim does not dispatch (DL_TEST_*, DL_XID_*) are
// called directly the same way.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "portaccess/dlpi.h"
#include "portaccess/dlpi_print.h"

namespace {

namespace pa = portaccess;
using Printer = void (*)(const void*, int);

struct Entry {
  std::uint32_t prim;
  Printer direct;  ///< null: through printdlprim
};

// Every primitive printdlprim dispatches, then the printers it does not.
constexpr Entry entries[] = {
    {DL_INFO_REQ, nullptr},          {DL_BIND_REQ, nullptr},
    {DL_UNBIND_REQ, nullptr},        {DL_INFO_ACK, nullptr},
    {DL_BIND_ACK, nullptr},          {DL_ERROR_ACK, nullptr},
    {DL_OK_ACK, nullptr},            {DL_UNITDATA_REQ, nullptr},
    {DL_UNITDATA_IND, nullptr},      {DL_UDERROR_IND, nullptr},
    {DL_UDQOS_REQ, nullptr},         {DL_ATTACH_REQ, nullptr},
    {DL_DETACH_REQ, nullptr},        {DL_SUBS_UNBIND_REQ, nullptr},
    {DL_SUBS_BIND_REQ, nullptr},     {DL_SUBS_BIND_ACK, nullptr},
    {DL_ENABMULTI_REQ, nullptr},     {DL_DISABMULTI_REQ, nullptr},
    {DL_PROMISCON_REQ, nullptr},     {DL_PROMISCOFF_REQ, nullptr},
    {DL_PHYS_ADDR_REQ, nullptr},     {DL_PHYS_ADDR_ACK, nullptr},
    {DL_SET_PHYS_ADDR_REQ, nullptr}, {DL_TEST_REQ, pa::printdltestreq},
    {DL_TEST_RES, pa::printdltestres}, {DL_TEST_IND, pa::printdltestind},
    {DL_TEST_CON, pa::printdltestcon}, {DL_XID_REQ, pa::printdlxidreq},
    {DL_XID_RES, pa::printdlxidres}, {DL_XID_IND, pa::printdlxidind},
    {DL_XID_CON, pa::printdlxidcon},
};

const Entry& entry_for(std::uint32_t word) {
  for (const Entry& e : entries)
    if (e.prim == word) return e;
  return entries[word % std::size(entries)];
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > INT_MAX) return 0;
  // An exact-size copy: a read past the received bytes is a heap overflow.
  std::vector<std::uint8_t> ctl(data, data + size);
  std::uint32_t word = 0;
  if (size >= sizeof word) std::memcpy(&word, ctl.data(), sizeof word);
  const Entry& e = entry_for(word);
  // A part shorter than a word reads its primitive as 0, DL_INFO_REQ, which
  // has a printer; a longer one gets the chosen primitive written in.
  if (size >= sizeof word) std::memcpy(ctl.data(), &e.prim, sizeof e.prim);
  const int len = static_cast<int>(size);
  if (e.direct != nullptr)
    e.direct(ctl.data(), len);
  else
    pa::printdlprim(ctl.data(), len);
  return 0;
}
