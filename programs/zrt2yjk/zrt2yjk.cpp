// zrt2yjk: decodes a numbered ZRT sequence into S12 images (NAME0000_.s12, ...).
#include <memory>

#include "dialog/program_start.h"
#include "run/decode_program.h"
#include "run/messages.h"

int main(int argc, char** argv) {
  // Static storage, so references to this description stay valid for as long as the process runs.
  static constexpr kvq::ProgramInfo kProgram{
      "zrt2yjk",
      N_("ZRT to YJK: decodes each ZRT file of a numbered sequence (NAME0000.zrt, ...)\n"
         "against the previous frame and writes it as an S12 image NAME0000_.s12."),
      N_("Any ZRT file of the sequence, e.g. clip0003.zrt"),
      &kvq::kDecoderRow,
      false,
      false,
      "ZRT"};
  // The lambda ignores the command options: each call builds a new DecodeStep. What StartProgram
  // returns becomes the exit status.
  return kvq::StartProgram(
      kProgram, kvq::kDecoderTexts, argc, argv,
      [](const kvq::CommandOptions&) { return std::make_unique<kvq::DecodeStep>(); });
}
