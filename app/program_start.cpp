/*
 * Chooses between dialog and command line; a negative status from the dialog falls through to the
 * command, and any other ends the program.
 */
#include "app/program_start.h"

namespace kvq {

int StartProgram(
    const ProgramInfo& program, const DialogTexts& texts, int argc, char** argv,
    const std::function<std::unique_ptr<FrameStep>(const CommandOptions&)>& make_step) {
  if (argc == 1 && DisplayAvailable()) {
    // With no arguments to read, the dialog's steps are made from default options.
    const DialogProgram dialog{texts, *program.row, [&] { return make_step(CommandOptions{}); }};
    const int status = RunDialog(dialog, argc, argv);
    if (status >= 0) return status;
  }
  return RunCommand(program, argc, argv, make_step);
}

}  // namespace kvq
