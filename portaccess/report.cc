// The fatal-error reporters, the failed request's report and the time-out
// handler.
#include "portaccess/report.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace portaccess {

void err(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
  std::fputc('\n', stderr);
  std::exit(1);
}

void syserr(const char* s) {
  std::perror(s);
  std::exit(1);
}

namespace {

void report_request(const char* request, const char* fmt, va_list ap) {
  std::perror(request);
  std::vfprintf(stderr, fmt, ap);
  std::fputc('\n', stderr);
}

}  // namespace

void request_failure(const char* request, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  report_request(request, fmt, ap);
  va_end(ap);
}

void request_failed(const char* request, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  report_request(request, fmt, ap);
  va_end(ap);
  std::exit(1);
}

void sigalrm(int) {
  // Runs inside the signal handler, where stdio and exit are not safe.
  static constexpr char line[] = "sigalrm:  TIMEOUT\n";
  (void)!::write(STDERR_FILENO, line, sizeof line - 1);
  ::_exit(1);
}

}  // namespace portaccess
