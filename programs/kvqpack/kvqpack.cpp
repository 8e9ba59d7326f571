// kvqpack: compresses a numbered S12 sequence into one KVQ file per frame.
#include <cstddef>
#include <memory>

#include "dialog/program_start.h"
#include "run/compress_program.h"
#include "run/messages.h"
#include "run/rate_program.h"
#if KVQ_WITH_ROM
#include "z80/rom_image.h"
#endif

namespace {

// Starts the compressor with its description, its dialog texts and a factory for the compress
// step. The factory turns the command options into the thread count, search method and rate
// budgets; when the dialog opens, it gets default options instead. RomStartupBytes gives the
// description the size of the ROM's start-up block, or 0 when KVQ_WITH_ROM is off.
std::size_t RomStartupBytes() {
#if KVQ_WITH_ROM
  return kvq::rom::StartupBlock().size();
#else
  return 0;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  // Const and not constexpr, because RomStartupBytes is an ordinary function whose call fills the
  // last field at run time.
  static const kvq::ProgramInfo kProgram{
      "kvqpack",
      N_("KVQPACK: compresses a numbered S12 sequence (NAME0000.s12, NAME0001.s12, ...)\n"
         "into one KVQ file per frame, each coded against the previous frame."),
      N_("Any S12 file of the sequence, e.g. clip0003.s12"),
      &kvq::kCompressorRow,
      true,
      true,
      "S12",
      true,
      N_("Tolerance 0 is not lossless. A run of samples that is not flat is then always coded\n"
         "with the 16-code quantizer, and no error bound applies to it: its 16 steps cannot\n"
         "follow every change between neighbouring samples, so such runs come back close to\n"
         "the input but not always equal to it. Higher tolerances allow a set error per run."),
      true,
      RomStartupBytes()};
  return kvq::StartProgram(
      kProgram, kvq::kCompressorTexts, argc, argv, [](const kvq::CommandOptions& options) {
        return kvq::MakeCompressStep(
            kvq::CompressorOptions{options.threads, options.straightforward_search
                                                        ? kvq::CodeSearch::Method::kStraightforward
                                                        : kvq::CodeSearch::Method::kFast},
            options.rate);
      });
}
