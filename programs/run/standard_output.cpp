/*
 * Flushes the C++ and C output streams, reports a failure on standard error, and keeps a status
 * that already tells of one.
 */
#include "run/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "run/exit_codes.h"

namespace kvq {

int WithStandardOutputChecked(const char* program, int status) {
  // Keeps an old errno out of the message; EIO stands in when none is set.
  errno = 0;
  std::cout.flush();  // CLI11's help and messages; this flushes stdout too
  const bool flushed = std::fflush(stdout) == 0;
  const int error = errno;
  if (flushed && !std::ferror(stdout) && std::cout.good()) return status;
  std::fprintf(stderr, "%s: standard output: %s\n", program,
               std::strerror(error != 0 ? error : EIO));
  return status == kExitOk ? kExitFailure : status;
}

}  // namespace kvq
