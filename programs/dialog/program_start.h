// How each program starts: with arguments it is the command; without any, it
// opens its dialog where a display can be reached, and otherwise prints its
// usage as the command does.
#pragma once

#include <functional>
#include <memory>

#include "dialog/dialog_program.h"
#include "run/console.h"

namespace kvq {

// The dialog's runs take the default options (all cores, the fast search).
int StartProgram(const ProgramInfo& program, const DialogTexts& texts, int argc, char** argv,
                 const std::function<std::unique_ptr<FrameStep>(const CommandOptions&)>& make_step);

}  // namespace kvq
