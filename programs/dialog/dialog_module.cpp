// The converter dialog as a module that the programs load when they open it.
#include "dialog/converter_dialog.h"

extern "C" __attribute__((visibility("default"))) int kvq_run_dialog(
    const kvq::DialogProgram& program, int argc, char** argv) {
  return kvq::RunDialog(program, argc, argv);
}
