// Writes the player's page-aligned tables as pasmo source. Every entry is
// derived from the decoder's own byte tables and write-back rules, so the Z80
// player and zrt2yjk cannot drift apart.
//
// Layouts (one 256-byte page each, index in L, page in H):
//   T2D/T2N    2-code: index 2s + c, next s'; 4-code from 64 on: index 4s + c
//   T16BD/BN   16-code, index 16s + c: delta, next state s'; T16BP (between
//              them) the first page of s' in the three pages a state the
//              player builds (all three read only by its init_tables)
//   P4L*       4-code, two codes c1 c2 at once from the low nibble n = 4c1 + c2
//              of a code byte: index 16s + n; D1 = the first delta, D2 = the
//              second, N = s'' (the state after both; P4LP, between D2 and N,
//              is the player's own: the page of s'')
//   LUTA[v]    Y bits of an absolute luma sample byte v
//   CAL/CAH[u] the two chroma bytes of an absolute chroma sample byte
//              u + kChromaBias (the player keeps its samples kChromaBias
//              below the format's, so that a start field 2s + 128 is 2s)
// A code byte's high nibble goes through pages the player builds per state
// at start, which also give the index of its low nibble here.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "format/byte_tables.h"
#include "format/frame_image.h"

namespace {

using Page = std::array<std::uint8_t, 256>;

// The 2-code quantizer in the lower quarter of a page and the 4-code one
// (index 4s + c) in the next (the player keeps its work area in the upper
// half and builds its 4-code pages from the second quarter).
Page TwoAndFourCodes(bool delta) {
  Page page{};
  std::size_t at = 0;
  for (const kvq::ByteTable* table : {&kvq::kByteTable2, &kvq::kByteTable4}) {
    for (int entry = 0; entry < table->states * table->codes; ++entry) {
      page[at++] = delta ? table->delta[entry]
                         : static_cast<std::uint8_t>(table->next[entry] / table->codes);
    }
  }
  return page;
}

// The 16-code quantizer by state and code (index 16s + c): the delta, or the
// next state times `scale` (3: its first page in the player's three pages a
// state from 0000h, which it builds from these at start).
Page Nibbles(bool delta, int scale) {
  const kvq::ByteTable& table = kvq::kByteTable16;
  Page page{};
  for (int entry = 0; entry < 256; ++entry)
    page[entry] =
        delta ? table.delta[entry] : static_cast<std::uint8_t>(table.next[entry] / 16 * scale);
  return page;
}

// The pixel byte PutLuma leaves for sample value v over chroma bits 0.
std::uint8_t LumaByte(int v) {
  kvq::FrameImage image;
  kvq::PutLuma(image, kvq::Tile{}, 0, v);
  return image.bytes[kvq::TileOrigin(kvq::Tile{})];
}

// The player's absolute chroma samples lie this far below the format's
// sample bytes: an absolute column's start 2s + 128 is then the 6-bit field
// s sign-extended and doubled, one arithmetic shift.
constexpr int kChromaBias = 128;

// The two bytes PutChroma writes for the player's chroma sample u.
std::array<std::uint8_t, 2> ChromaBytes(int u) {
  kvq::FrameImage image;
  kvq::PutChroma(image, kvq::Tile{}, 0, 0, (u + kChromaBias) & 0xFF);
  const std::uint8_t* row = image.TileRow(kvq::Tile{}, 0);
  return {row[0], row[1]};
}

enum class PairEntry { kFirstDelta, kSecondDelta, kNext };

// The 4-code quantizer two codes at a time, for the low nibble n of a code
// byte (index 16s + n).
Page Pairs(PairEntry entry) {
  const kvq::ByteTable& table = kvq::kByteTable4;
  Page page{};
  for (int s = 0; s < 16; ++s) {
    for (int n = 0; n < 16; ++n) {
      const int first = s * 4 + n / 4;
      const int middle = table.next[first] / 4;
      const int second = middle * 4 + n % 4;
      const int last = table.next[second] / 4;
      std::uint8_t value = 0;
      switch (entry) {
        case PairEntry::kFirstDelta:
          value = table.delta[first];
          break;
        case PairEntry::kSecondDelta:
          value = table.delta[second];
          break;
        case PairEntry::kNext:
          value = static_cast<std::uint8_t>(last);
          break;
      }
      page[s * 16 + n] = value;
    }
  }
  return page;
}

template <typename F>
Page Build(F f) {
  Page page{};
  for (int i = 0; i < 256; ++i) page[i] = f(i);
  return page;
}

void Emit(std::FILE* out, const char* name, const Page& page) {
  std::fprintf(out, "%s:\n", name);
  for (int row = 0; row < 16; ++row) {
    std::fprintf(out, "\tdb ");
    for (int i = 0; i < 16; ++i) std::fprintf(out, "%s%3d", i == 0 ? "" : ",", page[row * 16 + i]);
    std::fprintf(out, "\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_tables OUT.inc\n");
    return 2;  // the programs' kExitUsage (run/exit_codes.h, which z80/ may not include)
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return EXIT_FAILURE;
  }
  std::fprintf(out, "; Generated by z80/make_tables.cpp; do not edit.\n");
  Emit(out, "T2D", TwoAndFourCodes(true));
  Emit(out, "T2N", TwoAndFourCodes(false));
  const Page luma = Build([](int v) { return LumaByte(v); });
  // The player's sums against a reference keep a sample's fraction bit.
  for (int v = 0; v < 256; v += 2) {
    if (luma[v] != luma[v + 1]) {
      std::fprintf(stderr, "make_tables: LUTA differs for %d and %d\n", v, v + 1);
      return EXIT_FAILURE;
    }
  }
  Emit(out, "LUTA", luma);
  std::fprintf(out, "CHROMA_BIAS equ %d\n", kChromaBias);
  Emit(out, "CAL", Build([](int v) { return ChromaBytes(v)[0]; }));
  Emit(out, "CAH", Build([](int v) { return ChromaBytes(v)[1]; }));
  // Read only by init_tables, last: the pages it builds go over those from T16BD on.
  std::fprintf(out, "init_only_tables:\n");
  Emit(out, "P4LD1", Pairs(PairEntry::kFirstDelta));
  Emit(out, "P4LD2", Pairs(PairEntry::kSecondDelta));
  Emit(out, "P4LP", Page{});  // the page of the state after both, filled in by init_tables
  Emit(out, "T16BD", Nibbles(true, 1));
  Emit(out, "T16BP", Nibbles(false, 3));  // the next state's first page: state s' at page 3s'
  Emit(out, "T16BN", Nibbles(false, 1));
  Emit(out, "P4LN", Pairs(PairEntry::kNext));
  return std::fclose(out) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
