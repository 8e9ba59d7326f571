#include "dialog/program_start.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace kvq {

namespace {

// Runs the dialog from the module beside the program; -1 when the module or
// the toolkit cannot be had, and the command line takes over.
int OpenDialog(const ProgramInfo& program, const DialogProgram& dialog, int argc, char** argv) {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return -1;
  const std::string module = (self.parent_path() / kDialogModuleFile).string();
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "%s: no dialog: %s\n", program.name, dlerror());
    return -1;
  }
  // Left loaded: the toolkit keeps running code of it until the process ends.
  const auto run = reinterpret_cast<DialogModuleEntry>(dlsym(handle, kDialogModuleEntry));
  return run == nullptr ? -1 : run(dialog, argc, argv);
}

}  // namespace

int StartProgram(
    const ProgramInfo& program, const DialogTexts& texts, int argc, char** argv,
    const std::function<std::unique_ptr<FrameStep>(const CommandOptions&)>& make_step) {
  if (argc == 1 && DisplayAvailable()) {
    const DialogProgram dialog{texts, *program.row, [&] { return make_step(CommandOptions{}); }};
    const int status = OpenDialog(program, dialog, argc, argv);
    if (status >= 0) return status;
  }
  return RunCommand(program, argc, argv, make_step);
}

}  // namespace kvq
