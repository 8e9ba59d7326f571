// The converter dialog shared by the three programs: one window with a
// file-name box, a browse button, a start button and an exit button (the
// compressor adds its tolerance box). The start button runs the program's
// sequence through UiOperations, with a progress window that can stop it
// between two frames.
//
// This header is free of the toolkit, so the programs' start-up and the tests
// of the plain parts need no toolkit headers.
#pragma once

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "run/run_loop.h"
#include "run/typed_text.h"

namespace kvq {

// What sets one program's dialog apart from the other two.
struct DialogTexts {
  std::string_view caption;  // of the dialog and of its message boxes
  std::string_view file_label;
  std::string_view start_caption;
  std::string_view default_extension;  // of the browse dialog, without the dot
  std::string_view filter;             // pairs of description and pattern: "a|*.x||"
  bool has_tolerance;
};

inline constexpr DialogTexts kCompressorTexts{
    "KVQPACK", "S12ファイル", "圧縮", "s12", "s12 ファイル(*.s12)|*.s12||", true};
inline constexpr DialogTexts kTranscoderTexts{
    "KVQ to ZRT", "KVQファイル", "変換", "kvq", "KVQ ファイル(*.kvq)|*.kvq||", false};
inline constexpr DialogTexts kDecoderTexts{
    "ZRT to YJK", "ZRTファイル", "変換", "zrt", "ZRT ファイル(*.zrt)|*.zrt||", false};

// The tolerance box's text whenever the dialog opens.
inline constexpr std::string_view kDefaultToleranceText = "8";
static_assert(ParseTolerance(kDefaultToleranceText) == kDefaultTolerance);

struct DialogProgram {
  const DialogTexts& texts;
  const ProgramRow& row;
  std::function<std::unique_ptr<FrameStep>()> make_step;
};

// The filter in the form the toolkit's file dialog takes: without the
// closing "||".
std::string FileDialogWildcard(std::string_view filter);

// The progress window's lines while frame `done` + 1 of `total` is made
// (total 0: the count is not known), after `seconds` of the run:
// "フレーム 4 / 100 (3%)" and, once a frame is done, "残り 0:12".
struct ProgressTexts {
  std::string frame;
  std::string time_left;
};
ProgressTexts DialogProgressTexts(int done, int total, double seconds);

struct IconOrigin {
  int x;
  int y;
};

// Where a minimised window draws its icon: centred in the client area, half
// a pixel to the right and down when the difference is odd.
constexpr IconOrigin CentredIconOrigin(int client_width, int client_height, int icon_width,
                                       int icon_height) {
  return {(client_width - icon_width + 1) / 2, (client_height - icon_height + 1) / 2};
}

// Whether the environment names a display the dialog could open on.
inline bool DisplayAvailable() {
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] != '\0') return true;
  }
  return false;
}

// Shows the program's dialog until the user ends it and returns 0; returns
// -1 when the toolkit cannot start (no display can be reached).
int RunDialog(const DialogProgram& program, int argc, char** argv);

// The programs load the dialog from a module beside them, and only when they
// open it: the toolkit's libraries take far longer to load than a short
// conversion takes to run. The module's one entry point is RunDialog.
inline constexpr const char* kDialogModuleFile = "kvqdialog.so";
inline constexpr const char* kDialogModuleEntry = "kvq_run_dialog";
using DialogModuleEntry = int (*)(const DialogProgram& program, int argc, char** argv);

}  // namespace kvq
