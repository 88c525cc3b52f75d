/// The fatal-error reporters every tool and the library end through, the
/// report of a failed control request, and the handler that ends a DLPI
/// wait that timed out.
#pragma once

namespace portaccess {

/// Writes the formatted text and a newline on standard error; exit status 1.
[[noreturn]] void err(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
/// perror(s) (s, ": ", the system's error text) then exit status 1.
[[noreturn]] void syserr(const char* s);
/// A control request that failed: perror(request) (the request's name, ": ",
/// the system's error text), then the tool's line, formatted, and a newline,
/// both on standard error. For a tool that goes on, or ends its own way.
void request_failure(const char* request, const char* fmt, ...)
    __attribute__((format(printf, 2, 3)));
/// request_failure's two lines, then exit status 1.
[[noreturn]] void request_failed(const char* request, const char* fmt, ...)
    __attribute__((format(printf, 2, 3)));
/// SIGALRM handler: "sigalrm:  TIMEOUT" on standard error, exit status 1.
/// Uses only async-signal-safe calls.
[[noreturn]] void sigalrm(int sig);

}  // namespace portaccess
