// s12tool's side: its four commands over the picture library, with the file
// names, the messages and the exit status that the command line shows.
//
//   import   numbered PNG frames, a video or a raw rgb24 stream -> NAME0000.s12, ...
//   export   S12 images -> 256x192 PNG
//   compare  PSNR and Y/J/K differences between two images or sequences
//   sheet    a contact sheet of a sequence
//
// Each returns the program's exit status.
#pragma once

#include <string>

#include "picture/frame_convert.h"
#include "picture/png_io.h"
#include "picture/video_reader.h"

namespace kvq {

struct PictureOptions {
  bool quiet = false;
  int threads = 0;              // frames converted at once; 0: one per core
  bool data_on_stdout = false;  // an output is "-": messages go to stderr
};

struct ImportOptions {
  picture::Dither dither = picture::Dither::kNone;
  picture::Fit fit = picture::Fit::kScale;
  std::string out_base;  // the outputs are out_base0000.s12, ...
};

// The frames of a PNG sequence (a pattern, or one file).
int ImportPngs(const ImportOptions& import, const std::string& pattern_text,
               const PictureOptions& options);
// The 256x192 rgb24 frames of a stream (a file, or "-" for standard input).
int ImportRaw(const ImportOptions& import, const std::string& source,
              const PictureOptions& options);
// The frames of a video file ("-": standard input) in the range asked for.
int ImportVideo(const ImportOptions& import, const std::string& source,
                const picture::VideoRange& range, const PictureOptions& options);
// Two patterns or two file names.
int ExportPngs(const std::string& input, const std::string& output, const PictureOptions& options);
int ComparePictures(const std::string& a, const std::string& b, bool csv, picture::Fit fit,
                    const PictureOptions& options);
int DrawContactSheet(const std::string& input, const std::string& output, int columns, int every,
                     const PictureOptions& options);

}  // namespace kvq
