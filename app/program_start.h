// How each program starts: with arguments it is the command; without any, it
// opens its dialog where a display can be reached, and otherwise prints its
// usage as the command does.
#pragma once

#include <functional>
#include <memory>

#include "dialog/converter_dialog.h"
#include "ui/console.h"

namespace kvq {

int StartProgram(const ProgramInfo& program, const DialogTexts& texts, int argc, char** argv,
                 const std::function<std::unique_ptr<FrameStep>()>& make_step);

}  // namespace kvq
