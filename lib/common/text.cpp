/*
 * Looks message texts up in one gettext domain and formats strings in two passes, measuring before
 * printing.
 */
#include "common/text.h"

#include <libintl.h>

#include <cstdarg>
#include <cstdio>

namespace kvq {

const char* Tr(const char* english) { return dgettext(kTextDomain, english); }

const char* TrCount(const char* one, const char* many, unsigned long count) {
  return dngettext(kTextDomain, one, many, count);
}

std::string Format(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // Measuring uses up `arguments`, so printing needs this copy.
  va_list again;
  va_copy(again, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  // The extra byte is for the terminator: "abc" measures 3 and passes 4.
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

}  // namespace kvq
