// The language of the command line's messages: English as written in the
// code, Japanese from the catalog built from po/ja.po when LC_ALL,
// LC_MESSAGES or LANG asks for it (gettext). The dialogs' texts are fixed
// and never go through here.
#pragma once

#include <string>

#include "common/error.h"
#include "common/text.h"  // Tr, TrCount, N_, Format

namespace kvq {

// Chooses the language from the environment and finds the catalog beside
// the program (build tree) or where it was installed. Only the messages
// follow the locale: numbers keep their dot in every language.
void InitMessages();

// A failure of the file layer or the run in the command line's language:
// the file layer's own texts are the dialogs' (Japanese), so the console
// puts its own in their place, with the system's reason after it.
std::string ConsoleText(const Error& error);

}  // namespace kvq
