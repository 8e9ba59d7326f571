#include "dialog/program_start.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace kvq {

namespace {

#ifndef KVQ_MODULE_FROM_BINDIR
#define KVQ_MODULE_FROM_BINDIR "../lib/kvqtools"
#endif
#ifndef KVQ_WITH_DIALOG
#define KVQ_WITH_DIALOG 1
#endif

// The module's place: beside the program in the build tree, and in the
// module folder relative to the installed program. The program's real place
// counts, so a link to it elsewhere finds the module too.
void* LoadDialogModule(const ProgramInfo& program) {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return nullptr;
  const std::filesystem::path folder = self.parent_path();
  const std::filesystem::path beside = folder / kDialogModuleFile;
  const std::filesystem::path installed = folder / KVQ_MODULE_FROM_BINDIR / kDialogModuleFile;
  const std::filesystem::path& module = std::filesystem::exists(beside, error) ? beside : installed;
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) std::fprintf(stderr, "%s: no dialog: %s\n", program.name, dlerror());
  return handle;
}

// Runs the dialog from its module; -1 when the module or the toolkit cannot
// be had, and the command line takes over.
int OpenDialog(const ProgramInfo& program, const DialogProgram& dialog, int argc, char** argv) {
  if (!KVQ_WITH_DIALOG) return -1;
  void* handle = LoadDialogModule(program);
  if (handle == nullptr) return -1;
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
