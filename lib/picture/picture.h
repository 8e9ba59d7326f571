// The picture module: 8-bit RGB pictures and video frames in and out of S12.
//
//   yjk_color.h      the display formula, the one place it is written
//   yjk_search.h     the exact best group for four RGB pixels (and the baseline)
//   frame_convert.h  whole frames: RGB -> S12 (with or without dithering), S12 -> RGB
//   frame_source.h   a frame from an S12 or PNG file's bytes
//   png_io.h         PNG reading (any PNG, scaled to the frame) and writing
//   raw_stream.h     raw rgb24 frame streams
//   video_reader.h   video files through FFmpeg's libraries
//   compare.h        PSNR and Y/J/K differences between frames
//   sheet.h          contact sheets
#pragma once

#include "picture/compare.h"
#include "picture/frame_convert.h"
#include "picture/frame_source.h"
#include "picture/png_io.h"
#include "picture/raw_stream.h"
#include "picture/rgb_image.h"
#include "picture/sheet.h"
#include "picture/video_reader.h"
#include "picture/yjk_color.h"
#include "picture/yjk_search.h"
