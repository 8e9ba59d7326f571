// kvq2zrt: rewrites a numbered KVQ sequence as ZRT files, one per frame.
#include <memory>

#include "dialog/program_start.h"
#include "run/messages.h"
#include "run/transcode_program.h"

// Hands StartProgram the transcoder's description, its dialog texts and a factory that makes a new
// TranscodeStep. The factory ignores the command options, so none of them changes how this step is
// built.
int main(int argc, char** argv) {
  static constexpr kvq::ProgramInfo kProgram{
      "kvq2zrt",
      N_("KVQ to ZRT: rewrites each KVQ file of a numbered sequence (NAME0000.kvq, ...)\n"
         "as a ZRT file of the same length, laid out for a byte-wise 8-bit decoder."),
      N_("Any KVQ file of the sequence, e.g. clip0003.kvq"),
      &kvq::kTranscoderRow,
      false,
      false,
      "KVQ"};
  return kvq::StartProgram(
      kProgram, kvq::kTranscoderTexts, argc, argv,
      [](const kvq::CommandOptions&) { return std::make_unique<kvq::TranscodeStep>(); });
}
