// dlpi_probe: drives the port access library's DLPI routines on one clone
// stream, one step per argument, so the tests can run them as a tool would
// and see the tool's stdout, stderr and exit status.
//
//   attach=N                    dlattachreq(N)
//   okack infoack errorack bindack physaddrack
//                               the reader; then "<step> ok <word0> <word1>"
//   inforeq unbindreq detachreq the request
//   bindreq=S,C,M,G,X           dlbindreq(sap, max_conind, mode, mgmt, xidtest)
//   promiscon=L promiscoff=L physaddrreq=T
//   enabmulti=A disabmulti=A setphysaddr=A    A an address text ("8:0:2a")
//   enabmulti#N disabmulti#N setphysaddr#N    N bytes 0, 1, 2 ... (N may be bad)
//   unitdata=A,MIN,MAX,D unitdata#N,MIN,MAX,D D data bytes 'a', 'b', ...
//
// Ends with "done" and status 0 when every step returned.
#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "portaccess/portaccess.h"

namespace pa = portaccess;

namespace {

/// The address bytes a step sends; as large as a builder accepts.
unsigned char* address_bytes() {
  static unsigned char bytes[pa::DLMSG_BYTES];
  return bytes;
}

std::vector<long> numbers(const char* text) {
  std::vector<long> v;
  std::string s(text);
  std::size_t pos = 0;
  while (pos <= s.size()) {
    const std::size_t comma = s.find(',', pos);
    const std::string tok = s.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    v.push_back(std::strtol(tok.c_str(), nullptr, 0));
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return v;
}

/// The address of a step's value: text after '=', or N pattern bytes after '#'.
/// Leaves rest pointing at what follows the address (after its comma).
int address(char sep, char* value, char** rest) {
  char* comma = std::strchr(value, ',');
  if (comma != nullptr) *comma = '\0';
  *rest = comma != nullptr ? comma + 1 : value + std::strlen(value);
  unsigned char* addr = address_bytes();
  if (sep == '=') return pa::stringtoaddr(value, addr);
  const int n = std::atoi(value);
  for (int i = 0; i < n && i < pa::DLMSG_BYTES; ++i) addr[i] = static_cast<unsigned char>(i);
  return n;
}

void read_ack(int fd, const std::string& name) {
  struct Reader {
    const char* name;
    void (*read)(int, char*);
  };
  static constexpr Reader readers[] = {{"okack", pa::dlokack},
                                       {"infoack", pa::dlinfoack},
                                       {"errorack", pa::dlerrorack},
                                       {"bindack", pa::dlbindack},
                                       {"physaddrack", pa::dlphysaddrack}};
  // The reply buffer a tool owns: 8192 words.
  alignas(std::uint32_t) static char reply[pa::DLBUF_WORDS * 4];
  for (const Reader& r : readers) {
    if (name != r.name) continue;
    r.read(fd, reply);
    std::uint32_t w[2];
    std::memcpy(w, reply, sizeof w);
    std::printf("%s ok %x %x\n", r.name, w[0], w[1]);
    return;
  }
  pa::err("dlpi_probe: unknown step %s", name.c_str());
}

void step(int fd, char* arg) {
  const std::size_t cut = std::strcspn(arg, "=#");
  const char sep = arg[cut];
  const std::string name(arg, cut);
  char* value = sep ? arg + cut + 1 : arg + cut;
  char* rest = nullptr;
  unsigned char* addr = address_bytes();

  if (name == "attach") return pa::dlattachreq(fd, static_cast<std::uint32_t>(std::strtoul(value, nullptr, 0)));
  if (name == "inforeq") return pa::dlinforeq(fd);
  if (name == "unbindreq") return pa::dlunbindreq(fd);
  if (name == "detachreq") return pa::dldetachreq(fd);
  if (name == "bindreq") {
    const auto n = numbers(value);
    if (n.size() != 5) pa::err("dlpi_probe: bindreq needs 5 numbers");
    return pa::dlbindreq(fd, static_cast<std::uint32_t>(n[0]), static_cast<std::uint32_t>(n[1]),
                         static_cast<std::uint16_t>(n[2]), static_cast<std::uint16_t>(n[3]),
                         static_cast<std::uint32_t>(n[4]));
  }
  const auto level = static_cast<std::uint32_t>(std::strtoul(value, nullptr, 0));
  if (name == "promiscon") return pa::dlpromisconreq(fd, level);
  if (name == "promiscoff") return pa::dlpromiscoff(fd, level);
  if (name == "physaddrreq") return pa::dlphysaddrreq(fd, level);
  if (name == "enabmulti") return pa::dlenabmultireq(fd, addr, address(sep, value, &rest));
  if (name == "disabmulti") return pa::dldisabmultireq(fd, addr, address(sep, value, &rest));
  if (name == "setphysaddr") return pa::dlsetphysaddrreq(fd, addr, address(sep, value, &rest));
  if (name == "unitdata") {
    const int len = address(sep, value, &rest);
    const auto n = numbers(rest);
    if (n.size() != 3) pa::err("dlpi_probe: unitdata needs MIN,MAX,D");
    static char data[pa::DLMSG_DATA_MAX];
    const int datalen = static_cast<int>(n[2]);
    for (int i = 0; i < datalen && i < static_cast<int>(sizeof data); ++i)
      data[i] = static_cast<char>('a' + i % 26);
    return pa::dlunitdatareq(fd, addr, len, static_cast<std::int32_t>(n[0]),
                             static_cast<std::int32_t>(n[1]), data, datalen);
  }
  read_ack(fd, name);
}

}  // namespace

int main(int argc, char** argv) {
  const int fd = open("/dev/kav", O_RDWR);
  if (fd < 0) pa::syserr("/dev/kav");
  for (int i = 1; i < argc; ++i) step(fd, argv[i]);
  std::printf("done\n");
  return 0;
}
