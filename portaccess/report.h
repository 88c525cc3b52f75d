/// The two fatal-error reporters every tool and the library end through,
/// and the handler that ends a DLPI wait that timed out.
#pragma once

namespace portaccess {

/// Writes the formatted text and a newline on standard error; exit status 1.
[[noreturn]] void err(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
/// perror(s) (s, ": ", the system's error text) then exit status 1.
[[noreturn]] void syserr(const char* s);
/// SIGALRM handler: "sigalrm:  TIMEOUT" on standard error, exit status 1.
/// Uses only async-signal-safe calls.
[[noreturn]] void sigalrm(int sig);

}  // namespace portaccess
