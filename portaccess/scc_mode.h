/// The port mode record (kav/scc_mode.h) and the name tables through which
/// the tools turn its codes into words and words into codes.
#pragma once

#include "kav/scc_mode.h"

namespace portaccess {

// The library speaks the driver's interface by its own names.
using namespace kav;

/// Limits the tools check a request against before sending it.
inline constexpr int MAX_BAUDRATE = 2048000;
inline constexpr int MAX_MTU = 1600;

// Name tables, each closed by a null entry.
extern const char* const yesno[];
extern const char* const txnames[];
extern const char* const rxnames[];
extern const char* const txdnames[];
extern const char* const rxdnames[];
extern const char* const modenames[];
extern const char* const loopnames[];
extern const char* const portab[];
/// Eight texts, one per bit of sm_retval; no null entry.
extern const char* const zeb_reason_codes[8];

/// Name of a transmit (receive) clock code; a code outside 0 to 5 gets the
/// text "unknown(N)" instead of running past the table. That text lives in
/// a small buffer of each routine's own, valid until its next call.
const char* txclockname(int code);
const char* rxclockname(int code);

}  // namespace portaccess
