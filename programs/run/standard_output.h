// What a program printed must have arrived: a full disk or a closed file
// behind standard output turns a success into a failure.
#pragma once

namespace kvq {

// Flushes standard output (C and C++ streams); on any failure of it, now or
// earlier, says so with the system's reason and turns `status` 0 into 1.
int WithStandardOutputChecked(const char* program, int status);

}  // namespace kvq
