// Prints a KVQ or ZRT stream field by field:
//   kvqdump [--tile N] [--format kvq|zrt] FILE
#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "format/frame_image.h"
#include "run/exit_codes.h"
#include "run/frame_names.h"
#include "run/plain_help.h"
#include "tools/kvqdump/stream_dump.h"

namespace {

using kvq::dump::StreamKind;

// The kind a file name's extension names, in any case.
std::optional<StreamKind> KindOfName(const std::string& name) {
  if (kvq::HasExtension(name, ".kvq")) return StreamKind::kKvq;
  if (kvq::HasExtension(name, ".zrt")) return StreamKind::kZrt;
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Prints a KVQ or ZRT stream field by field: per tile, each field's run, position "
      "(@byte.bit, bit 7 first; code bytes @byte), name and value."};
  kvq::UsePlainHelp(app, "kvqdump");
  std::string file;
  std::optional<int> only_tile;
  std::string format;
  app.add_option("file", file, "The stream, one frame (NAME0000.kvq or NAME0000.zrt)")->required();
  app.add_option("-t,--tile", only_tile, "Only this tile's fields (0..767)")
      ->check(CLI::Range(0, kvq::kTileCount - 1));
  app.add_option("-f,--format", format, "kvq or zrt (default: from the file name)")
      ->check(CLI::IsMember({"kvq", "zrt"}, CLI::ignore_case));
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // app.exit prints the help text or the error. Its status is 0 for a help request; the other
    // CLI11 codes all become kExitUsage.
    const int status = app.exit(e);
    return status == 0 ? kvq::kExitOk : kvq::kExitUsage;
  }
  // A given --format wins over the file name. The dot makes it look like an extension, so zrt
  // becomes .zrt and goes through the same test.
  const std::optional<StreamKind> kind = KindOfName(format.empty() ? file : "." + format);
  if (!kind) {
    std::fprintf(stderr, "kvqdump: %s: name neither .kvq nor .zrt; say which with --format\n",
                 file.c_str());
    return kvq::kExitUsage;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "kvqdump: %s: cannot be opened\n", file.c_str());
    return kvq::kExitFailure;
  }
  const std::vector<std::uint8_t> stream{std::istreambuf_iterator<char>(in), {}};
  if (in.bad()) {
    std::fprintf(stderr, "kvqdump: %s: cannot be read\n", file.c_str());
    return kvq::kExitFailure;
  }

  int coded = 0;
  for (const kvq::dump::Field& field : kvq::dump::ReadFields(stream, *kind)) {
    // The value text opens with the flag bit itself, 0 for a coded tile. Counting comes before the
    // --tile filter, so the last line covers the whole frame even when one tile is printed.
    if (field.name == "unchanged" && field.value[0] == '0') ++coded;
    if (!only_tile || field.tile == *only_tile)
      std::printf("%s\n", kvq::dump::FieldLine(field).c_str());
  }
  // FrameBytes walks the stream again. A frame of 768 unchanged tiles is 768 one-bit fields, so it
  // gives 0 coded and 96 bytes; a larger file has bytes after the last tile.
  std::printf("%d tiles, %d coded; the tiles take %zu bytes, the file has %zu\n", kvq::kTileCount,
              coded, kvq::dump::FrameBytes(stream, *kind), stream.size());
  // Output is buffered, so a full disk may show only at the flush; ferror catches a write that
  // failed earlier.
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? kvq::kExitOk : kvq::kExitFailure;
}
