/// zeb_init: shows or changes one port's line settings, or resets the port.
/// The routines below run in the order the manual tells: open and attach
/// (zeb_init), read and change the mode (settings), write it (apply), report.
#pragma once

#include "portaccess/scc_mode.h"

namespace zeb_init {

/// Everything one run knows about its port.
struct Port {
  char clonedevname[20] = {};  ///< the port name, then cut to its prefix
  int unit = -1;               ///< unit number: the attach's PPA
  int fd = -1;                 ///< clone stream, attached to the unit
  portaccess::scc_mode sm{};   ///< the mode record
  int mtu_set = 0;             ///< MTU to write (settings)
  int mru_set = 0;             ///< MRU to write (settings)
};

/// The five marks the settings leave for the applying.
struct Marks {
  bool loop_given = false;
  bool clock_given = false;
  bool mtu_given = false;
  bool mru_given = false;
  bool reset_asked = false;
};

/// The whole run, phase by phase; main's status.
int tool_main(int argc, char** argv);

/// Base-0 number reader: -1 when the text holds no number, or one outside
/// the signed 32-bit range; negative texts give negative values.
int argtoint(const char* text);

/// Reads the mode, applies every setting argument to it in order and the
/// after-last-argument rules; ends the tool on a bad setting.
Marks read_settings(Port& port, int argc, char** argv);

/// Resets the port (reset asked) or writes mode, MTU and MRU; never returns.
[[noreturn]] void apply_settings(Port& port, const Marks& marks);

/// Reads mode, MTU and MRU back and prints the settings report; exit 0.
[[noreturn]] void settings_report(Port& port);

/// Ends with the failed request's two lines on standard error (the
/// library's request_failure, naming the port), then the status.
[[noreturn]] void request_failed(const char* request, const char* what, const Port& port,
                                 int status = 1);

}  // namespace zeb_init
