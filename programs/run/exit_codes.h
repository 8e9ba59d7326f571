// The exit status of every program, as Makefiles read it.
#pragma once

namespace kvq {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // the work failed or stopped
inline constexpr int kExitUsage = 2;    // the command line names nothing the program can do
}  // namespace kvq
