#include "run/messages.h"

#include <libintl.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace kvq {

namespace {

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
  if (!folder.empty()) bindtextdomain(kTextDomain, folder.c_str());
  bind_textdomain_codeset(kTextDomain, "UTF-8");
}

std::string ConsoleText(const Error& error) {
  const char* fixed = nullptr;
  switch (error.code()) {
    case ErrorCode::kNotFound:
      fixed = Tr("file not found");
      break;
    case ErrorCode::kCannotOpen:
      fixed = Tr("cannot open the file");
      break;
    case ErrorCode::kNoMemory:
      fixed = Tr("not enough memory for the file");
      break;
    case ErrorCode::kReadError:
      fixed = Tr("read error: fewer bytes than the file's length");
      break;
    case ErrorCode::kCannotCreate:
      fixed = Tr("cannot create the file");
      break;
    default:
      return error.message();
  }
  // The console's own text in place of the file layer's, the system's reason after it.
  const std::string& reason = error.reason();
  return reason.empty() ? std::string(fixed) : std::string(fixed) + ": " + reason;
}

}  // namespace kvq
