// kvqpack: compresses a numbered S12 sequence into one KVQ file per frame.
#include <memory>

#include "dialog/program_start.h"
#include "run/compress_program.h"

int main(int argc, char** argv) {
  static constexpr kvq::ProgramInfo kProgram{
      "kvqpack",
      "KVQPACK: compresses a numbered S12 sequence (NAME0000.s12, NAME0001.s12, ...)\n"
      "into one KVQ file per frame, each coded against the previous frame.",
      "Any S12 file of the sequence, e.g. clip0003.s12",
      &kvq::kCompressorRow,
      true,
      true};
  return kvq::StartProgram(
      kProgram, kvq::kCompressorTexts, argc, argv, [](const kvq::CommandOptions& options) {
        return std::make_unique<kvq::CompressStep>(
            kvq::CompressorOptions{options.threads, options.straightforward_search
                                                        ? kvq::CodeSearch::Method::kStraightforward
                                                        : kvq::CodeSearch::Method::kFast});
      });
}
