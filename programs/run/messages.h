// The language of the command line's messages: English as written in the
// code, Japanese from the catalog built from po/ja.po when LC_ALL,
// LC_MESSAGES or LANG asks for it (gettext). The dialogs' texts are fixed
// and never go through here.
#pragma once

#include <string>

namespace kvq {

// Chooses the language from the environment and finds the catalog beside
// the program (build tree) or where it was installed. Only the messages
// follow the locale: numbers keep their dot in every language.
void InitMessages();

// The text in the chosen language.
const char* Tr(const char* english);
// One of two texts by the count ("1 frame", "2 frames").
const char* TrCount(const char* one, const char* many, unsigned long count);

// Marks a text for the catalog where it is defined; Tr translates it where it is shown.
#define N_(text) text

// printf into a string, for texts whose parts a translation may reorder.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace kvq
