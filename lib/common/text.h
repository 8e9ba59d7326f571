// Message texts in the language the program chose: English as written in the
// code, or its translation from the catalog the program bound
// (run/messages.h's InitMessages); English wherever no catalog is bound. The
// libraries' messages go through here as the programs' do.
#pragma once

#include <string>

namespace kvq {

inline constexpr const char* kTextDomain = "kvqtools";

// The text in the chosen language.
const char* Tr(const char* english);
// One of two texts by the count ("1 frame", "2 frames").
const char* TrCount(const char* one, const char* many, unsigned long count);

// Marks a text for the catalog where it is defined; Tr translates it where it is shown.
#define N_(text) text

// printf into a string, for texts whose parts a translation may reorder.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace kvq
