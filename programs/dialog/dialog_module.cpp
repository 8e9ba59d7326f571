// The converter dialog as a module that the programs load when they open it.
#include "dialog/dialog_program.h"

extern "C" __attribute__((visibility("default"))) int kvq_run_dialog(
    const kvq::DialogProgram& program, int argc, char** argv) {
  return kvq::RunDialog(program, argc, argv);
}
