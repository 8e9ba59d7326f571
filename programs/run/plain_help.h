// Help that names what to give, not how the parser stores it: no "TEXT",
// "REQUIRED" or "INT:INT in [0 - 1024]" after the options, and the same -V
// for every program.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "run/messages.h"

#ifndef KVQ_VERSION
#define KVQ_VERSION "0.0.0"
#endif

namespace kvq {

class PlainHelpFormatter : public CLI::Formatter {
 public:
  std::string make_option_opts(const CLI::Option* option) const override {
    if (option->get_positional() || option->get_type_size() == 0) return {};
    if (!option->get_option_text().empty()) return " " + option->get_option_text();
    // The type's own name, without the checks the parser appends to it.
    std::string name = option->get_type_name();
    name = name.substr(0, name.find(':'));
    if (name == "TEXT") name = "VALUE";
    if (name == "INT" || name == "UINT") name = "N";
    return name.empty() ? std::string() : " " + name;
  }
};

// The help's own headings in the chosen language, and the groups options
// and commands fall into; before they are added, as they take their group
// when they are.
inline void TranslateHelpHeadings(CLI::App& app) {
  CLI::FormatterBase& formatter = *app.get_formatter();
  formatter.label("Usage", Tr("Usage"));
  formatter.label("OPTIONS", Tr("OPTIONS"));
  formatter.label("Positionals", Tr("Arguments"));
  formatter.label("SUBCOMMAND", Tr("COMMAND"));
  app.option_defaults()->group(Tr("Options"));
  app.group(Tr("Commands"));
}

// The plain help and -V/--version ("NAME VERSION") for a program's parser.
inline void UsePlainHelp(CLI::App& app, const std::string& program) {
  app.formatter(std::make_shared<PlainHelpFormatter>());
  TranslateHelpHeadings(app);
  app.set_version_flag("-V,--version", program + " " + KVQ_VERSION,
                       Tr("Print the version and exit"));
}

}  // namespace kvq
