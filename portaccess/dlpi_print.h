/// Readable printing of DLPI control parts, the DLPI code names, and the
/// text form of link addresses. Printers write to standard output (nothing
/// is flushed) and never read past the ctl_len bytes they were given: a
/// field word that does not lie wholly inside them reads as 0, and an
/// address whose offset and length claim bytes outside them is shown only
/// for the bytes that lie inside (possibly none). A negative ctl_len counts
/// as no bytes.
#pragma once

#include <cstdint>

namespace portaccess {

/// Prints the control part through its primitive's printer; a primitive
/// without one ends the tool: "printdlprim:  unknown primitive type 0x%x".
void printdlprim(const void* dlp, int ctl_len);

void printdlinforeq(const void* dlp, int ctl_len);
void printdlinfoack(const void* dlp, int ctl_len);
void printdlbindreq(const void* dlp, int ctl_len);
void printdlbindack(const void* dlp, int ctl_len);
void printdlunbindreq(const void* dlp, int ctl_len);
void printdlsubsbindreq(const void* dlp, int ctl_len);
void printdlsubsbindack(const void* dlp, int ctl_len);
void printdlsubsunbindreq(const void* dlp, int ctl_len);
void printdlenabmultireq(const void* dlp, int ctl_len);
void printdldisabmultireq(const void* dlp, int ctl_len);
void printdlpromisconreq(const void* dlp, int ctl_len);
void printdlpromiscoffreq(const void* dlp, int ctl_len);
void printdlunitdatareq(const void* dlp, int ctl_len);
void printdlunitdataind(const void* dlp, int ctl_len);
void printdluderrorind(const void* dlp, int ctl_len);
void printdludqosreq(const void* dlp, int ctl_len);
void printdlphysaddrreq(const void* dlp, int ctl_len);
void printdlsetphysaddrreq(const void* dlp, int ctl_len);
void printdlphysaddrack(const void* dlp, int ctl_len);
void printdldetachreq(const void* dlp, int ctl_len);
void printdlattachreq(const void* dlp, int ctl_len);
void printdlokack(const void* dlp, int ctl_len);
void printdlerrorack(const void* dlp, int ctl_len);
// Carried but not dispatched by printdlprim.
void printdltestreq(const void* dlp, int ctl_len);
void printdltestres(const void* dlp, int ctl_len);
void printdltestind(const void* dlp, int ctl_len);
void printdltestcon(const void* dlp, int ctl_len);
void printdlxidreq(const void* dlp, int ctl_len);
void printdlxidres(const void* dlp, int ctl_len);
void printdlxidind(const void* dlp, int ctl_len);
void printdlxidcon(const void* dlp, int ctl_len);

/// Address text: bytes in lower-case hex joined by ':' ("8:0:2a"). text
/// holds ADDR_TEXT_MAX characters; a longer address is cut after the last
/// whole group that fits (341 groups of two digits).
inline constexpr int ADDR_TEXT_MAX = 1024;
void addrtostring(const unsigned char* addr, std::uint32_t length, char* text);
/// Parses "8:0:2a" into bytes (consuming text, as strtok does); returns the
/// count stored, one byte per token, which addr must have room for. A token
/// without a hexadecimal number or with a value above 0xff ends the tool:
/// "stringtoaddr:  invalid input string:  %s" with the text as given.
int stringtoaddr(char* text, unsigned char* addr);

// Naming routines; an unlisted code is formatted into the routine's own
// buffer, valid until its next call.
const char* dlprim(std::uint32_t prim);
const char* dlstate(std::uint32_t state);
const char* dlerrno(std::uint32_t e);
const char* dlpromisclevel(std::uint32_t level);
const char* dlservicemode(std::uint32_t mode);
const char* dlstyle(std::uint32_t style);
const char* dlmactype(std::uint32_t media);

}  // namespace portaccess
