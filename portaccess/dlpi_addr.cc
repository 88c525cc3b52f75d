// Link addresses as text: "8:0:2a" and back.
#include <cstdio>
#include <cstring>

#include "portaccess/dlpi_print.h"
#include "portaccess/report.h"

namespace portaccess {

void addrtostring(const unsigned char* addr, std::uint32_t length, char* text) {
  std::size_t used = 0;  // characters stored, each group with its ':'
  for (std::uint32_t i = 0; i < length; ++i) {
    char group[4];
    const int n = std::snprintf(group, sizeof group, "%x:", addr[i]);
    // The last group's ':' becomes the terminator, so a group fits when its
    // characters fit; the text is cut after the last whole group.
    if (used + static_cast<std::size_t>(n) > static_cast<std::size_t>(ADDR_TEXT_MAX)) break;
    std::memcpy(text + used, group, static_cast<std::size_t>(n));
    used += static_cast<std::size_t>(n);
  }
  text[used ? used - 1 : 0] = '\0';
}

int stringtoaddr(char* text, unsigned char* addr) {
  const std::size_t given = std::strlen(text);
  int count = 0;
  // strtok_r: the same cutting as strtok, without its hidden state shared
  // by every thread of the process.
  char* rest = nullptr;
  for (char* tok = ::strtok_r(text, ":", &rest); tok != nullptr;
       tok = ::strtok_r(nullptr, ":", &rest)) {
    unsigned long value = 0;
    if (std::sscanf(tok, "%lx", &value) != 1 || value > 0xff) {
      // The text is cut at each ':' passed so far; put them back so the
      // message shows the text as it was given.
      for (std::size_t i = 0; i < given; ++i)
        if (text[i] == '\0') text[i] = ':';
      err("stringtoaddr:  invalid input string:  %s", text);
    }
    addr[count++] = static_cast<unsigned char>(value);
  }
  return count;
}

}  // namespace portaccess
