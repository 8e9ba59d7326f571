#include "compress/compressor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "run/compress_program.h"
#include "tests/support/frame_gen.h"
#include "tests/support/kvq_reader.h"
#include "tests/support/recording_ui.h"
#include "tests/support/temp_dir.h"

namespace kvq {
namespace {

using framegen::MakeS12Frame;
using framegen::Scene;
using testing::DecodeKvqFrame;
using testing::KvqFrameInfo;

bool SamePixels(const FrameImage& a, const FrameImage& b) {
  return std::equal(a.bytes.begin() + kS12HeaderSize, a.bytes.begin() + kS12FileSize,
                    b.bytes.begin() + kS12HeaderSize);
}

std::vector<std::uint8_t> WithFill(std::vector<std::uint8_t> file) {
  file.resize(file.size() + kZeroFill, 0);
  return file;
}

// Sets Y of tile (0,0) pixel at serpentine position k, or chroma of column m, row r.
void SetLuma(FrameImage& image, int k, int y) {
  std::uint8_t& b = image.bytes[TileOrigin(Tile{0, 0}) + kSerpentineOffset[k]];
  b = static_cast<std::uint8_t>(y << 3 | (b & 7));
}
void SetChroma(FrameImage& image, int m, int r, int c) {
  std::uint8_t* row = image.TileRow(Tile{0, 0}, r);
  row[2 * m] = static_cast<std::uint8_t>((row[2 * m] & 0xF8) | (c & 7));
  row[2 * m + 1] = static_cast<std::uint8_t>((row[2 * m + 1] & 0xF8) | ((c & 63) >> 3));
}

TEST(TileCoder, UnchangedTestThresholds) {
  struct Case {
    int tolerance;
    int luma_pixels, luma_step;    // pixels whose Y differs, and by how much
    int chroma_rows, chroma_step;  // rows of column 1 whose chroma differs
    bool unchanged;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0, true},     {7, 1, 1, 0, 0, false},   {7, 0, 0, 1, 1, false},
      {-7, 0, 0, 0, 0, true},    {-8, 0, 0, 0, 0, false},  // below -7 nothing is unchanged
      {8, 1, 1, 0, 0, true},     {8, 21, 1, 0, 0, true},   {8, 22, 1, 0, 0, false},
      {8, 1, 2, 0, 0, false},    {8, 0, 0, 2, 1, true},    {8, 0, 0, 3, 1, false},
      {15, 21, 1, 2, 1, true},   {16, 1, 2, 0, 0, true},   {16, 1, 3, 0, 0, false},
      {16, 42, 1, 5, 1, true},   {16, 43, 1, 0, 0, false}, {16, 0, 0, 6, 1, false},
      {24, 32, 2, 4, 2, true},   {24, 33, 2, 0, 0, false}, {24, 0, 0, 5, 2, false},
      {32, 42, 2, 5, 2, true},   {32, 43, 2, 0, 0, false}, {32, 0, 0, 6, 2, false},
      {1000, 1, 3, 0, 0, false},  // the per-sample maximum stays 2
  };
  for (const Case& c : cases) {
    auto frames = std::make_unique<CompressorFrames>();
    RunCoder runs(c.tolerance);
    TileCoder coder(*frames, runs);
    for (int k = 0; k < kLumaSamples; ++k) {
      SetLuma(frames->reference, k, 10);
      SetLuma(frames->source, k, k < c.luma_pixels ? 10 + c.luma_step : 10);
    }
    for (int r = 0; r < 8; ++r) {
      for (int m = 0; m < 4; ++m) {
        SetChroma(frames->reference, m, r, -4);
        SetChroma(frames->source, m, r, m == 1 && r < c.chroma_rows ? -4 - c.chroma_step : -4);
      }
    }
    EXPECT_EQ(coder.IsUnchanged(Tile{0, 0}), c.unchanged)
        << "tolerance " << c.tolerance << ", luma " << c.luma_pixels << "x" << c.luma_step
        << ", chroma " << c.chroma_rows << "x" << c.chroma_step;
  }
}

// A tile coder working on its own frames, for tests that set the source and
// reference pixels of one tile directly.
struct TileBench {
  explicit TileBench(int tolerance, CodeSearch::Method method = CodeSearch::Method::kFast)
      : runs(tolerance, method), coder(*frames, runs) {}
  // Codes tile (0,0); returns the stream's bits, first bit first.
  std::vector<int> CodeFirstTile() {
    frames->current.CopyFrom(frames->source);
    writer->Reset();
    coder.CodeTile(Tile{0, 0}, *writer);
    std::vector<int> bits;
    const std::size_t count = writer->bit_count();
    writer->PadToByte();
    for (std::size_t i = 0; i < count; ++i)
      bits.push_back(writer->output()[i / 8] >> (7 - i % 8) & 1);
    return bits;
  }
  std::unique_ptr<CompressorFrames> frames = std::make_unique<CompressorFrames>();
  std::unique_ptr<TileBitWriter> writer = std::make_unique<TileBitWriter>();
  RunCoder runs;
  TileCoder coder;
};

constexpr int kChromaBit = 1;  // the chroma mode follows the unchanged flag

// One column's run coded on its own: the cost of its list after the start
// field and the reconstructed samples (8.8, rows 0..7).
struct ColumnCoding {
  int cost;
  std::array<std::int32_t, kChromaSamples> values;
};
ColumnCoding CodeColumn(int tolerance, std::array<std::int32_t, kChromaSamples> values,
                        RunMode mode) {
  RunCoder runs(tolerance);
  FieldList list;
  std::array<std::uint8_t, kChromaRunLength> codes{};
  int state = 0;
  const int width = runs.CodeRun(values[0], std::span(values).subspan(1), codes, state, list, mode);
  return {list.cost() + width * kChromaRunLength, values};
}

// The chroma of a first frame is coded absolutely (the reference is black, so
// the differential runs carry the same samples with a wider start field), and
// the luma moves against the chroma's reconstruction error: twice Y less
// (F + 2E) >> 2, where E and F are the errors of the K and J of the pixel's
// own 4-pixel group in its row. The expectation is built from run coders
// alone; the fixture is checked to tell the faithful rule from its likely
// slips (no compensation, K and J swapped, left and right groups swapped).
TEST(TileCoder, LumaFollowsTheReconstructedChromaOfItsOwnGroup) {
  constexpr int kChroma[kChromaColumns][kChromaSamples] = {
      {0, 6, 13, 2, -9, 4, 17, -3},  // K, left group
      {0, -7, 3, 11, 1, -12, 8, 0},  // J, left group
      {0, 2, 4, 6, 8, 10, 12, 14},   // K, right group
      {0, 9, -9, 9, -9, 9, -9, 9},   // J, right group
  };
  enum class Rule { kFaithful, kNone, kKJSwapped, kGroupsSwapped };
  for (int tolerance : {3, 8, 40}) {
    TileBench bench(tolerance);
    for (int r = 0; r < kChromaSamples; ++r) {
      for (int m = 0; m < kChromaColumns; ++m) SetChroma(bench.frames->source, m, r, kChroma[m][r]);
    }
    for (int k = 0; k < kLumaSamples; ++k) SetLuma(bench.frames->source, k, 10 + (k * 5) % 7);
    const std::vector<int> bits = bench.CodeFirstTile();
    ASSERT_EQ(bits[kChromaBit], 0) << "absolute chroma on a first frame";

    int error[kChromaColumns][kChromaSamples];
    for (int m = 0; m < kChromaColumns; ++m) {
      std::array<std::int32_t, kChromaSamples> column{};
      for (int r = 0; r < kChromaSamples; ++r) column[r] = kChroma[m][r] * 512 + 0x8000;
      const ColumnCoding coded = CodeColumn(tolerance, column, RunMode::kAbsolute);
      for (int r = 0; r < kChromaSamples; ++r) {
        const int t = std::clamp(coded.values[r] >> 8, 64, 191);
        error[m][r] = t - (2 * kChroma[m][r] + 128);
        EXPECT_EQ(GetChroma(bench.frames->current, Tile{0, 0}, m, r), t / 2 - 64)
            << "tolerance " << tolerance << ", column " << m << ", row " << r;
      }
    }
    const auto expected_luma = [&](Rule rule) {
      std::vector<std::int32_t> run(kLumaSamples);
      for (int k = 0; k < kLumaSamples; ++k) {
        const int row = k / kTileSize;
        const int column = SerpentineColumn(k);
        int k_column = column < 4 ? 0 : 2;
        if (rule == Rule::kGroupsSwapped) k_column = 2 - k_column;
        int e = error[k_column][row], f = error[k_column + 1][row];
        if (rule == Rule::kKJSwapped) std::swap(e, f);
        if (rule == Rule::kNone) e = f = 0;
        const int twice_y = 2 * GetLuma(bench.frames->source, Tile{0, 0}, k);
        run[k] = std::clamp(twice_y - ((f + 2 * e) >> 2), 0, 63) * 256 + 0x8000;
      }
      RunCoder runs(tolerance);
      FieldList list;
      std::vector<std::uint8_t> codes(kLumaRunLength);
      int state = 0;
      runs.CodeRun(run[0], std::span(run).subspan(1), codes, state, list, RunMode::kAbsolute);
      std::vector<int> luma;
      for (const std::int32_t v : run) luma.push_back(std::clamp((v >> 8) - 128, 0, 63) / 2);
      return luma;
    };
    const std::vector<int> faithful = expected_luma(Rule::kFaithful);
    for (Rule slip : {Rule::kNone, Rule::kKJSwapped, Rule::kGroupsSwapped}) {
      ASSERT_NE(expected_luma(slip), faithful)
          << "fixture cannot tell rule " << static_cast<int>(slip) << " apart";
    }
    for (int k = 0; k < kLumaSamples; ++k) {
      EXPECT_EQ(GetLuma(bench.frames->current, Tile{0, 0}, k), faithful[k])
          << "tolerance " << tolerance << ", serpentine position " << k;
    }
  }
}

// One chroma column of tile (0,0) in the reference and in the source.
struct ChromaColumn {
  std::array<int, kChromaSamples> reference, source;
};

// A random column near its reference: shifted, flattened, halved or noisy, so
// that its absolute and differential runs cost all sorts of bits.
ChromaColumn RandomChromaColumn(std::mt19937& random) {
  ChromaColumn c{};
  const int base = static_cast<int>(random() % 16) - 8;
  const int slope = static_cast<int>(random() % 3);
  const bool flat_source = random() % 4 == 0;
  for (int r = 0; r < kChromaSamples; ++r) {
    c.reference[r] = base + slope * r + static_cast<int>(random() % 3) - 1;
    c.source[r] = flat_source ? base : c.reference[r] + static_cast<int>(random() % 5) - 2;
  }
  if (random() % 3 == 0) c.source = c.reference, c.source[0] += 1;  // a shifted reference
  if (random() % 3 == 0)
    for (int& v : c.source) v = c.source[0] + (v - c.source[0]) / 2;
  return c;
}

// The column's absolute and differential runs as the tile coder prepares them.
std::array<std::int32_t, kChromaSamples> ChromaRun(const ChromaColumn& c, RunMode mode) {
  std::array<std::int32_t, kChromaSamples> run{};
  for (int r = 0; r < kChromaSamples; ++r) {
    const int value = mode == RunMode::kAbsolute ? c.source[r] : c.source[r] - c.reference[r];
    run[r] = value * 512 + 0x8000;
  }
  return run;
}

void SetChromaColumn(TileBench& bench, int m, const ChromaColumn& column) {
  for (int r = 0; r < kChromaSamples; ++r) {
    SetChroma(bench.frames->reference, m, r, column.reference[r]);
    SetChroma(bench.frames->source, m, r, column.source[r]);
  }
}

// Absolute and differential chroma that cost exactly the same bits: the
// absolute form is written. After the start fields (4 x 6 against 4 x 7 bits)
// a column costs 1 bit flat, 15 with 2-bit codes, 20 with 4-bit codes, so
// columns coded (absolute, differential) as (15, 1), (15, 20), (15, 20) and
// (1, 1) tie at 24 + 46 = 28 + 42 bits. Columns of each kind are found among
// random ones by run coders working on each column alone.
TEST(TileCoder, EqualChromaCostsChooseTheAbsoluteForm) {
  constexpr int kTolerance = 12;
  using Column = ChromaColumn;
  const auto costs = [](const Column& c) {
    return std::make_pair(
        CodeColumn(kTolerance, ChromaRun(c, RunMode::kAbsolute), RunMode::kAbsolute).cost,
        CodeColumn(kTolerance, ChromaRun(c, RunMode::kDifferential), RunMode::kDifferential).cost);
  };
  const std::pair<int, int> kinds[] = {{15, 1}, {15, 20}, {1, 1}};
  std::optional<Column> found[3];
  std::mt19937 random(41);
  for (int trial = 0; trial < 20000 && !(found[0] && found[1] && found[2]); ++trial) {
    const Column c = RandomChromaColumn(random);
    const auto cost = costs(c);
    for (int k = 0; k < 3; ++k)
      if (!found[k] && cost == kinds[k]) found[k] = c;
  }
  for (int k = 0; k < 3; ++k) {
    ASSERT_TRUE(found[k]) << "no column coded (" << kinds[k].first << ", " << kinds[k].second
                          << ")";
  }
  struct Case {
    int kinds[kChromaColumns];
    int chroma_mode;
  };
  const Case cases[] = {
      {{0, 1, 1, 2}, 0},  // 70 bits either way
      {{1, 0, 2, 1}, 0},  // the same columns in another order
      {{0, 0, 2, 2}, 1},  // 56 against 32 bits
  };
  // Both ways of choosing: coding both alternatives in full, and the fast one
  // that codes the other only while it can still win.
  for (const auto method : {CodeSearch::Method::kFast, CodeSearch::Method::kStraightforward})
    for (const Case& c : cases) {
      TileBench bench(kTolerance, method);
      int cost[2] = {kChromaColumns * kChromaAbsoluteStartBits,
                     kChromaColumns * kChromaDifferentialStartBits};
      for (int m = 0; m < kChromaColumns; ++m) {
        SetChromaColumn(bench, m, *found[c.kinds[m]]);
        cost[0] += kinds[c.kinds[m]].first;
        cost[1] += kinds[c.kinds[m]].second;
      }
      const std::vector<int> bits = bench.CodeFirstTile();
      ASSERT_EQ(bits[0], 0) << "the tile changed";
      EXPECT_EQ(bits[kChromaBit], c.chroma_mode)
          << "absolute " << cost[0] << " bits, differential " << cost[1] << " bits, "
          << (method == CodeSearch::Method::kFast ? "fast" : "straightforward") << " method";
    }
}

// The differential chroma is written exactly when it is strictly cheaper,
// whichever form the fast choice codes first: the one whose cost floor is
// lower (the absolute one on equal floors), the other only while it can still
// win. Tiles are put together from random columns, each column's costs and
// floors taken from a run coder working on it alone, so that the forms tie or
// the differential one wins by a single bit, with either floor the lower and
// the other form coded against a real bound. (A tie never has the absolute
// form coded first: a differential column costs one bit more than the same run
// absolute, so four columns tie only with one more flat differential run,
// whose floor is then the lower.)
TEST(TileCoder, DifferentialChromaOnlyWhenStrictlyCheaperWhicheverFormIsCodedFirst) {
  constexpr int kTolerance = 12;
  struct Costed {
    ChromaColumn column;
    int cost[2];   // absolute, differential: start field and run
    int floor[2];  // the least each could cost
  };
  std::vector<Costed> pool;  // one column of each (costs, floors)
  std::mt19937 random(7);
  for (int trial = 0; trial < 3000; ++trial) {
    Costed c{RandomChromaColumn(random), {}, {}};
    const RunMode modes[2] = {RunMode::kAbsolute, RunMode::kDifferential};
    const int start_bits[2] = {kChromaAbsoluteStartBits, kChromaDifferentialStartBits};
    for (int f = 0; f < 2; ++f) {
      const auto run = ChromaRun(c.column, modes[f]);
      c.cost[f] = start_bits[f] + CodeColumn(kTolerance, run, modes[f]).cost;
      c.floor[f] = start_bits[f] +
                   RunCoder(kTolerance).LeastCost(run[0], std::span(run).subspan(1), modes[f]);
    }
    const auto same = [&](const Costed& o) {
      return std::equal(o.cost, o.cost + 2, c.cost) && std::equal(o.floor, o.floor + 2, c.floor);
    };
    if (std::none_of(pool.begin(), pool.end(), same)) pool.push_back(c);
  }

  constexpr int kLeastWin = 1000;  // the smallest margin by which the differential form wins
  struct Target {
    const char* what;
    int margin;  // absolute cost less differential cost, or kLeastWin
    bool differential_floor_lower;
  };
  const Target targets[] = {
      {"a tie, the differential form coded first", 0, true},
      {"the absolute form one bit cheaper, the differential coded first", -1, true},
      {"the differential form one bit cheaper, coded second", 1, false},
      {"the differential form cheaper by the least margin there is, coded first", kLeastWin, true},
  };
  for (const Target& target : targets) {
    std::optional<std::array<std::size_t, kChromaColumns>> tile;
    int best = kLeastWin;  // for kLeastWin, the least margin found so far
    const std::size_t n = pool.size();
    for (std::size_t a = 0; a < n; ++a)
      for (std::size_t b = a; b < n; ++b)
        for (std::size_t c = b; c < n; ++c)
          for (std::size_t d = c; d < n; ++d) {
            int cost[2] = {}, floor[2] = {};
            for (const std::size_t i : {a, b, c, d}) {
              for (int f = 0; f < 2; ++f) cost[f] += pool[i].cost[f], floor[f] += pool[i].floor[f];
            }
            const bool differential_first = floor[1] < floor[0];
            // Coded second, the differential form must have a chance: its
            // floor below the absolute cost.
            const bool bound_matters = differential_first || floor[1] < cost[0];
            if (differential_first != target.differential_floor_lower || !bound_matters) continue;
            const int margin = cost[0] - cost[1];
            const bool fits = target.margin == kLeastWin ? margin > 0 && margin < best
                                                         : margin == target.margin && !tile;
            if (!fits) continue;
            tile = {a, b, c, d};
            best = margin;
          }
    ASSERT_TRUE(tile) << "no tile of " << target.what << " among " << pool.size() << " columns";
    const bool differential_wins = best > 0;
    for (const bool reversed : {false, true})
      for (const auto method : {CodeSearch::Method::kFast, CodeSearch::Method::kStraightforward}) {
        TileBench bench(kTolerance, method);
        for (int m = 0; m < kChromaColumns; ++m)
          SetChromaColumn(bench, m, pool[(*tile)[reversed ? kChromaColumns - 1 - m : m]].column);
        const std::vector<int> bits = bench.CodeFirstTile();
        ASSERT_EQ(bits[0], 0) << "the tile changed";
        EXPECT_EQ(bits[kChromaBit], differential_wins ? 1 : 0)
            << target.what << " (" << best << " bits)" << (reversed ? ", columns reversed, " : ", ")
            << (method == CodeSearch::Method::kFast ? "fast" : "straightforward") << " method";
      }
  }
}

TEST(Compressor, BlackFirstFrameIsAllUnchanged) {
  Compressor compressor(8);
  const auto file = WithFill(MakeS12Frame(Scene::kBlack, 0));
  const auto out = compressor.CompressFrame(file);
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.end()), std::vector<std::uint8_t>(96, 0xFF));
}

TEST(Compressor, ZeroLengthFileIsABlackFrame) {
  Compressor compressor(8);
  const std::vector<std::uint8_t> fill(kZeroFill, 0);
  EXPECT_EQ(compressor.CompressFrame(fill).size(), kUnchangedFrameBytes);
}

TEST(Compressor, UniformChangedTileCosts37Bits) {
  auto frame = MakeS12Frame(Scene::kBlack, 0);
  const Tile tile{5, 2};
  for (int r = 0; r < 8; ++r) {
    std::uint8_t* row = frame.data() + TileOrigin(tile) + kRowBytes * r;
    // Y = 20 everywhere; K = -3 (pattern 61: 5, 7), J = 9 (pattern 9: 1, 1).
    const std::uint8_t group[4] = {20 << 3 | 5, 20 << 3 | 7, 20 << 3 | 1, 20 << 3 | 1};
    for (int x = 0; x < 8; ++x) row[x] = group[x % 4];
  }
  Compressor compressor(8);
  const auto file = WithFill(frame);
  const auto out = compressor.CompressFrame(file);
  EXPECT_EQ(out.size(), (767 + 37 + 7) / 8u);
  auto decoded = std::make_unique<FrameImage>();
  const KvqFrameInfo info = DecodeKvqFrame(out, compressor.reference(), *decoded);
  EXPECT_EQ(info.tiles[2 * kTilesX + 5].bits, 37u);
  EXPECT_FALSE(info.tiles[2 * kTilesX + 5].chroma_differential);
  EXPECT_FALSE(info.tiles[2 * kTilesX + 5].luma_differential);
  EXPECT_TRUE(SamePixels(*decoded, compressor.reconstruction()));
  EXPECT_EQ(GetChroma(*decoded, tile, 0, 7), -3);
  EXPECT_EQ(GetChroma(*decoded, tile, 3, 4), 9);
  EXPECT_EQ(GetLuma(*decoded, tile, 40), 20);
}

TEST(Compressor, LargeChromaDifferenceForcesAbsoluteChroma) {
  auto first = MakeS12Frame(Scene::kBlack, 0);
  auto second = first;
  const Tile tile{0, 0};
  for (int r = 0; r < 8; ++r) {
    std::uint8_t* a = first.data() + TileOrigin(tile) + kRowBytes * r;
    std::uint8_t* b = second.data() + TileOrigin(tile) + kRowBytes * r;
    a[0] = 0;
    a[1] = 4;  // K = -32
    b[0] = 7;
    b[1] = 3;  // K = 31: a difference of 63
  }
  Compressor compressor(8);
  compressor.CompressFrame(WithFill(first));
  compressor.KeepReconstruction();
  const auto reference = std::make_unique<FrameImage>(compressor.reference());
  const auto out = compressor.CompressFrame(WithFill(second));
  auto decoded = std::make_unique<FrameImage>();
  const KvqFrameInfo info = DecodeKvqFrame(out, *reference, *decoded);
  EXPECT_FALSE(info.tiles[0].unchanged);
  EXPECT_FALSE(info.tiles[0].chroma_differential);
  EXPECT_EQ(GetChroma(*decoded, tile, 0, 3), 31);
}

// Codes a sequence, checking each frame's reconstruction against an
// independent reader, and returns the stream sizes.
std::vector<std::size_t> CodeAndCheck(Scene scene, int frames, int tolerance,
                                      int* mode_mask = nullptr) {
  Compressor compressor(tolerance);
  auto decoded = std::make_unique<FrameImage>();
  std::vector<std::size_t> sizes;
  for (int i = 0; i < frames; ++i) {
    const auto out = compressor.CompressFrame(WithFill(MakeS12Frame(scene, i)));
    const KvqFrameInfo info = DecodeKvqFrame(out, compressor.reference(), *decoded);
    EXPECT_EQ(out.size(), (info.bits + 7) / 8) << "frame " << i;
    EXPECT_LE(out.size(), kMaxFrameStreamBytes);
    EXPECT_TRUE(SamePixels(*decoded, compressor.reconstruction()))
        << framegen::SceneName(scene) << " frame " << i << " tolerance " << tolerance;
    if (mode_mask != nullptr) {
      for (const auto& t : info.tiles) {
        if (!t.unchanged) *mode_mask |= 1 << (t.chroma_differential * 2 + t.luma_differential);
      }
    }
    compressor.KeepReconstruction();
    sizes.push_back(out.size());
  }
  return sizes;
}

TEST(Compressor, ReconstructionIsWhatAReaderDecodes) {
  int modes = 0;
  for (Scene scene : {Scene::kStill, Scene::kMovingShapes, Scene::kFlashes}) {
    for (int tolerance : {0, 8, 40, -9}) CodeAndCheck(scene, 3, tolerance, &modes);
  }
  EXPECT_EQ(modes, 0b1111) << "all four chroma/luma mode combinations should appear";
}

TEST(Compressor, NoiseStaysWithinTheLargestFrame) {
  for (int tolerance : {-100, 0, 8}) {
    const auto sizes = CodeAndCheck(Scene::kNoise, 2, tolerance);
    for (auto s : sizes) EXPECT_GT(s, 30000u);
  }
}

TEST(Compressor, HigherToleranceGivesSmallerStreams) {
  std::size_t previous = SIZE_MAX;
  for (int tolerance : {0, 8, 40}) {
    std::size_t total = 0;
    for (auto s : CodeAndCheck(Scene::kMovingShapes, 4, tolerance)) total += s;
    EXPECT_LT(total, previous) << "tolerance " << tolerance;
    previous = total;
  }
}

TEST(Compressor, StillPictureKeepsBeingRefined) {
  const auto sizes = CodeAndCheck(Scene::kStill, 4, 8);
  EXPECT_GT(sizes[1], kUnchangedFrameBytes) << "the second frame refines tiles still off";
  EXPECT_LT(sizes[1], sizes[0]);
}

TEST(CompressRun, WritesOneKvqPerFrameAndReadsTheToleranceOnce) {
  testing::TempDir dir;
  framegen::WriteS12Sequence(dir.File("clip"), Scene::kMovingShapes, 3);
  testing::RecordingUi ui(dir.File("clip0003.s12"), 12);
  CompressStep step;
  AllocRegistry registry;
  const RunSummary summary = RunSequence(kCompressorRow, step, ui, registry);
  EXPECT_EQ(summary.frames_written, 3);
  EXPECT_EQ(ui.run_messages, std::vector<std::string>{"ファイルが見つかりません"});
  EXPECT_EQ(ui.tolerance_reads, 1);

  // The same frames coded directly at tolerance 12 give the same files.
  Compressor direct(12);
  for (int i = 0; i < 3; ++i) {
    const auto out = direct.CompressFrame(WithFill(MakeS12Frame(Scene::kMovingShapes, i)));
    EXPECT_EQ(framegen::ReadFileBytes(dir.File("clip000" + std::to_string(i) + ".kvq")),
              std::vector<std::uint8_t>(out.begin(), out.end()))
        << "frame " << i;
    direct.KeepReconstruction();
  }
}

TEST(CompressRun, ToleranceIsNotReadForAWrongName) {
  testing::RecordingUi ui("clip0000.kvq", 8);
  CompressStep step;
  AllocRegistry registry;
  RunSequence(kCompressorRow, step, ui, registry);
  EXPECT_EQ(ui.tolerance_reads, 0);
  EXPECT_EQ(ui.warnings, std::vector<std::string>{"S12ファイルを指定して下さい"});
}

}  // namespace
}  // namespace kvq
