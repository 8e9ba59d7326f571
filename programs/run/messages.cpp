#include "run/messages.h"

#include <libintl.h>

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace kvq {

namespace {

constexpr const char* kDomain = "kvqtools";

// The locale variable that decides the messages' language, as POSIX orders them.
std::string_view MessagesLocale() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return {};
}

// share/locale beside bin/, in the build tree as in an installed tree.
std::string CatalogFolder() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return (self.parent_path().parent_path() / "share" / "locale").string();
}

}  // namespace

void InitMessages() {
  const char* chosen = std::setlocale(LC_MESSAGES, "");
  // A Japanese locale that is not installed (as on a fresh system) still
  // gets its messages: gettext follows LANGUAGE in any locale but C.
  if (MessagesLocale().starts_with("ja") &&
      (chosen == nullptr || !std::string_view(chosen).starts_with("ja"))) {
    std::setlocale(LC_MESSAGES, "C.UTF-8");
    setenv("LANGUAGE", "ja", 0);
  }
  const std::string folder = CatalogFolder();
  if (!folder.empty()) bindtextdomain(kDomain, folder.c_str());
  bind_textdomain_codeset(kDomain, "UTF-8");
}

const char* Tr(const char* english) { return dgettext(kDomain, english); }

const char* TrCount(const char* one, const char* many, unsigned long count) {
  return dngettext(kDomain, one, many, count);
}

std::string Format(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  va_copy(again, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

}  // namespace kvq
