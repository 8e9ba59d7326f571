// The fast paths against the straightforward ones: the fast code search and
// its early stops against the plain walk on many random runs, whole sequences
// coded both ways, and the same output for every number of threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "compress/compressor.h"
#include "compress/search_tables.h"
#include "run/file_io.h"
#include "tests/support/frame_gen.h"

namespace kvq {
namespace {

using framegen::Scene;

// Optimised builds run the full counts; Debug and sanitizer builds a tenth.
#ifdef KVQ_FULL_COUNTS
constexpr int kScale = 10;
#else
constexpr int kScale = 1;
#endif

enum class Shape { kSmooth, kWild, kFlat, kNearFlat, kExtreme, kSteps };
constexpr int kShapes = 6;

// A start value and samples of one shape, whole numbers as the coder's are.
struct RandomRun {
  std::int32_t start;
  std::vector<std::int32_t> samples;
};

RandomRun MakeRun(std::mt19937& random, Shape shape, int len) {
  const auto pick = [&](int n) {
    return static_cast<std::int32_t>(random() % static_cast<unsigned>(n));
  };
  RandomRun run{pick(256) << 8, std::vector<std::int32_t>(static_cast<std::size_t>(len))};
  std::int32_t level = run.start >> 8;
  for (auto& s : run.samples) {
    switch (shape) {
      case Shape::kSmooth:
        level = std::clamp(level + pick(9) - 4, 0, 255);
        break;
      case Shape::kWild:  // anywhere, so paths wrap around 0 and 255
        level = pick(256);
        break;
      case Shape::kFlat:
        break;
      case Shape::kNearFlat:  // many StartStates tie; the lowest must win
        level = std::clamp((run.start >> 8) + pick(3) - 1, 0, 255);
        break;
      case Shape::kExtreme:
        level = pick(2) == 0 ? 0 : 255;
        break;
      case Shape::kSteps:  // flat stretches with jumps, as edges give
        if (pick(8) == 0) level = pick(256);
        break;
    }
    s = level << 8;
  }
  return run;
}

const StepTable& TableOf(int q) {
  return q == 0 ? kStepTable2 : q == 1 ? kStepTable4 : kStepTable16;
}

bool PassesTest(const StepTable& table, const RandomRun& run, int state,
                const std::vector<std::uint8_t>& codes, const ErrorTest& test) {
  std::vector<std::int32_t> values(run.samples.size());
  ReconstructRun(table, codes, run.start, state, values);
  std::int64_t sum = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::int32_t e = std::abs(values[i] - run.samples[i]);
    if (e >= test.sample_limit) return false;
    sum += e;
  }
  return sum < test.budget;
}

// The lookup tables written at build time against what each entry means,
// on random entries of both quantizers.
TEST(SearchTables, EveryEntryTriedHoldsWhatItStandsFor) {
  std::mt19937 random(5);
  const auto around = [](int d) {
    d &= 0xFF;
    return Squared(std::min(d, kValues - d));
  };
  for (const QuantizerKind kind : {QuantizerKind::k4Code, QuantizerKind::k16Code}) {
    const StepTable& table = StepTableOf(kind);
    const ByteSteps& steps = BytesOf(kind);
    const int n = table.codes;
    const auto reach = [&](int value, int state, int code) {
      return (value + steps.delta[state * n + code]) & 0xFF;
    };
    for (int trial = 0; trial < 2000 * kScale; ++trial) {
      const int s = static_cast<int>(random() % kTableStates);
      const int v = static_cast<int>(random() % kValues);
      const int x1 = static_cast<int>(random() % kValues);
      const int x2 = static_cast<int>(random() % kValues);
      std::uint32_t least = UINT32_MAX, two_around = UINT32_MAX;
      for (int c = 0; c < n; ++c) {
        least = std::min(least, Squared(reach(v, s, c) - x1));
        const int next = table.Next(s, c);
        for (int d = 0; d < n; ++d) {
          two_around = std::min(two_around, around(reach(v, s, c) - x1) +
                                                around(reach(reach(v, s, c), next, d) - x2));
        }
      }
      ASSERT_EQ(Squared(LeastStepTable(kind)[LeastStepIndex(s, x1, v)]), least)
          << "state " << s << " value " << v;
      ASSERT_EQ(Squared(LeastStepFor(LeastStepTable(kind), x1)[LeastStepAt(s, v)]), least);
      ASSERT_EQ(TwoStepBoundTable(kind)[TwoStepBoundIndex(s, x1 - v, x2 - v)], two_around)
          << "state " << s << " value " << v;
    }
  }
}

// The 4 KB table of distances around the circle against the least-step
// table, at every state, value and sample: never above its entry, and equal
// to it where within the sample's distance from the nearer end of 0..255 (the
// search then takes it for the entry), which holds for most entries.
TEST(SearchTables, TheDistanceAroundTheCircleIsThePlainOneWithinTheMargin) {
  for (const QuantizerKind kind : {QuantizerKind::k4Code, QuantizerKind::k16Code}) {
    const std::uint8_t* around = AroundLeastTable(kind);
    const std::uint8_t* plain = LeastStepTable(kind);
    long equal = 0;
    for (int s = 0; s < kTableStates; ++s) {
      for (int v = 0; v < kValues; ++v) {
        for (int x = 0; x < kValues; ++x) {
          const int a = AroundLeastDistance(around, s, v, x);
          const int p = plain[LeastStepIndex(s, x, v)];
          ASSERT_LE(a, p) << "state " << s << " value " << v << " sample " << x;
          if (a <= std::min(x, kValues - 1 - x)) {
            ASSERT_EQ(a, p) << "state " << s << " value " << v << " sample " << x;
            ++equal;
          }
        }
      }
    }
    EXPECT_GT(equal, 1L * kTableStates * kValues * kValues / 2);
  }
}

// One quantizer per test, so the three share out the cores; 10^5 runs in all.
class FastSearch : public ::testing::TestWithParam<int> {};

TEST_P(FastSearch, ChoosesWhatTheStraightforwardSearchChoosesOnRandomRuns) {
  const int q = GetParam();
  const StepTable& table = TableOf(q);
  std::mt19937 random(2024 + static_cast<unsigned>(q));
  CodeSearch fast(CodeSearch::Method::kFast), plain(CodeSearch::Method::kStraightforward);
  const int runs = (10000 * kScale + 2) / 3;
  int stopped_early = 0;
  for (int run_index = 0; run_index < runs; ++run_index) {
    // The coder's windows a quarter of the time, any other the rest; the
    // widest 4-code and 16-code windows only rarely, as they are slow to walk
    // plainly.
    const bool rare = run_index % 60 < 3;
    const int widest = q == 0 || rare ? CodeSearch::kMaxFastWindow - (q == 2 ? 2 : 0)
                       : q == 1       ? 7
                                      : 4;
    const int window = random() % 4 == 0
                           ? (q == 2 ? 4 : 7)
                           : 1 + static_cast<int>(random() % static_cast<unsigned>(widest));
    const int len = random() % 5 == 0   ? 63
                    : random() % 2 == 0 ? 7
                                        : 7 + static_cast<int>(random() % 57);
    const RandomRun run = MakeRun(random, static_cast<Shape>(run_index % kShapes), len);
    std::vector<std::uint8_t> fast_codes(run.samples.size()), plain_codes(run.samples.size());
    const int plain_state = plain.EncodeRun(table, run.samples, plain_codes, run.start, window);

    if (run_index % 2 == 0) {
      const int fast_state = fast.EncodeRun(table, run.samples, fast_codes, run.start, window);
      ASSERT_EQ(fast_state, plain_state) << "run " << run_index;
      ASSERT_EQ(fast_codes, plain_codes) << "run " << run_index;
      ASSERT_EQ(fast.committed_total(), plain.committed_total()) << "run " << run_index;
    } else {
      // Budgets and limits like the coder's at tolerances up to 40.
      const int tolerance = static_cast<int>(random() % 41);
      const ErrorTest test{tolerance * len * (32 + static_cast<int>(random() % 64)),
                           ((3 * tolerance) / 4) * 256};
      const int fast_state =
          fast.EncodeRunWithin(table, run.samples, fast_codes, run.start, window, test);
      if (fast_state == CodeSearch::kFailsTest) {
        ++stopped_early;
        ASSERT_FALSE(PassesTest(table, run, plain_state, plain_codes, test))
            << "run " << run_index << " was given up but passes";
      } else {
        ASSERT_EQ(fast_state, plain_state) << "run " << run_index;
        ASSERT_EQ(fast_codes, plain_codes) << "run " << run_index;
      }
    }
  }
  EXPECT_GT(stopped_early, runs / 20) << "the early stops were hardly tried";
}

INSTANTIATE_TEST_SUITE_P(Quantizers, FastSearch, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int>& param_info) {
                           return std::to_string(TableOf(param_info.param).codes) + "_codes";
                         });

TEST(FastRunCoder, CodesEveryRunAsTheStraightforwardOne) {
  std::mt19937 random(77);
  const int runs = 500 * kScale;
  for (int run_index = 0; run_index < runs; ++run_index) {
    const int tolerance = static_cast<int>(random() % 48) - 4;
    const RunMode mode = random() % 2 == 0 ? RunMode::kAbsolute : RunMode::kDifferential;
    const int len = random() % 2 == 0 ? kChromaRunLength : kLumaRunLength;
    const RandomRun run = MakeRun(random, static_cast<Shape>(run_index % kShapes), len);
    struct Coded {
      std::vector<std::int32_t> samples;
      std::vector<std::uint8_t> codes;
      int state = -1;
      int width = -1;
      FieldList list;
    };
    auto code = [&](CodeSearch::Method method) {
      auto coded = std::make_unique<Coded>();
      coded->samples = run.samples;
      coded->codes.assign(run.samples.size(), 0);
      RunCoder coder(tolerance, method);
      coded->width =
          coder.CodeRun(run.start, coded->samples, coded->codes, coded->state, coded->list, mode);
      return coded;
    };
    const auto fast = code(CodeSearch::Method::kFast);
    const auto plain = code(CodeSearch::Method::kStraightforward);
    ASSERT_EQ(fast->width, plain->width) << "run " << run_index << " tolerance " << tolerance;
    ASSERT_EQ(fast->state, plain->state) << "run " << run_index;
    ASSERT_EQ(fast->codes, plain->codes) << "run " << run_index;
    ASSERT_EQ(fast->samples, plain->samples) << "run " << run_index;
    ASSERT_EQ(fast->list.cost(), plain->list.cost()) << "run " << run_index;
  }
}

// Frames where one tile in `stride` keeps the picture and the rest is black,
// so heavy kinds stay quick while every decision still comes up; `phase`
// moves the tiles kept.
std::vector<std::uint8_t> SparseFrame(Scene scene, int number, int stride, int phase = 0) {
  std::vector<std::uint8_t> file = framegen::MakeS12Frame(scene, number);
  for (int index = 0; index < kTileCount; ++index) {
    const Tile tile = Tile::FromIndex(index);
    if ((tile.tx + 5 * tile.ty + phase) % stride == 0) continue;
    for (int row = 0; row < kTileSize; ++row) {
      std::fill_n(file.begin() + static_cast<std::ptrdiff_t>(TileOrigin(tile) + row * kRowBytes),
                  kTileSize, std::uint8_t{0});
    }
  }
  file.resize(file.size() + kZeroFill, 0);
  return file;
}

struct CodedSequence {
  std::vector<std::vector<std::uint8_t>> streams;
  std::vector<std::vector<std::uint8_t>> reconstructions;
};

// Frames first..first+frames-1 of the scene.
CodedSequence Compress(Scene scene, int tolerance, int frames, int stride,
                       CompressorOptions options, int first = 0, int phase = 0) {
  auto compressor = std::make_unique<Compressor>(tolerance, options);
  CodedSequence coded;
  for (int i = first; i < first + frames; ++i) {
    const auto stream = compressor->CompressFrame(SparseFrame(scene, i, stride, phase));
    coded.streams.emplace_back(stream.begin(), stream.end());
    const auto& image = compressor->reconstruction().bytes;
    coded.reconstructions.emplace_back(image.begin(), image.begin() + kS12FileSize);
    compressor->KeepReconstruction();
  }
  return coded;
}

constexpr Scene kEveryScene[] = {Scene::kBlack, Scene::kStill,   Scene::kMovingShapes,
                                 Scene::kNoise, Scene::kFlashes, Scene::kPan};

// Tiles coded apart are joined into the frame's stream: at every alignment
// the joined bits must be those written one by one.
TEST(TileBits, AppendingEqualsWritingTheBitsInOrder) {
  std::mt19937 random(9);
  for (int trial = 0; trial < 200; ++trial) {
    auto joined = std::make_unique<BitWriter>();
    auto direct = std::make_unique<BitWriter>();
    for (int piece = 0; piece < 12; ++piece) {
      TileBitWriter tile;
      const int bits = static_cast<int>(random() % kMaxTileBits);
      for (int written = 0; written < bits;) {
        const int width = std::min(bits - written, 1 + static_cast<int>(random() % 8));
        const auto value = static_cast<std::int32_t>(random() & 0xFF);
        tile.WriteBits(value, width);
        direct->WriteBits(value, width);
        written += width;
      }
      joined->Append(tile);
    }
    joined->PadToByte();
    direct->PadToByte();
    ASSERT_EQ(joined->bit_count(), direct->bit_count());
    ASSERT_TRUE(
        std::equal(joined->output().begin(), joined->output().end(), direct->output().begin()))
        << "trial " << trial;
  }
}

TEST(Threads, EveryThreadCountWritesTheSameStreams) {
  for (const Scene scene : kEveryScene) {
    for (const int tolerance : {0, 8, 40, -9}) {
      const CodedSequence one = Compress(scene, tolerance, 2, 4, {1, CodeSearch::Method::kFast});
      for (const int threads : {2, 3, 8}) {
        const CodedSequence many =
            Compress(scene, tolerance, 2, 4, {threads, CodeSearch::Method::kFast});
        EXPECT_EQ(many.streams, one.streams) << framegen::SceneName(scene) << " at tolerance "
                                             << tolerance << " on " << threads << " threads";
        EXPECT_EQ(many.reconstructions, one.reconstructions) << framegen::SceneName(scene);
      }
    }
  }
}

// Frames taken ahead, each tile position a chain through the frames: the
// streams of one frame at a time, whether frames pile up ahead of the
// caller or are taken one by one, and again in a run after one that ended
// with frames handed in but not taken.
TEST(Threads, FramesTakenAheadWriteTheSameStreams) {
  constexpr int kFrames = 4, kAhead = 3;
  for (const Scene scene : kEveryScene) {
    for (const int tolerance : {0, 8}) {
      SCOPED_TRACE(std::string(framegen::SceneName(scene)) + " at tolerance " +
                   std::to_string(tolerance));
      const CodedSequence one =
          Compress(scene, tolerance, kFrames, 4, {1, CodeSearch::Method::kFast});
      Compressor compressor(tolerance, {3, CodeSearch::Method::kFast, kAhead});
      ASSERT_EQ(compressor.frames_ahead(), kAhead);
      for (const int window : {kAhead, 1}) {
        compressor.ClearReference();
        std::vector<std::vector<std::uint8_t>> streams;
        int submitted = 0;
        while (streams.size() < kFrames) {
          while (submitted < kFrames && submitted - static_cast<int>(streams.size()) < window) {
            compressor.SubmitFrame(SparseFrame(scene, submitted++, 4, 0));
          }
          const auto stream = compressor.TakeStream();
          streams.emplace_back(stream.begin(), stream.end());
        }
        compressor.SubmitFrame(SparseFrame(scene, kFrames, 4, 0));  // never taken
        compressor.EndFrames();
        EXPECT_EQ(streams, one.streams) << "window " << window;
      }
    }
  }
}

// Job after job of any size, the workers taking tasks for themselves: every
// task runs exactly once, on a worker the pool has.
TEST(Threads, ThePoolRunsEveryTaskOnce) {
  WorkerPool pool(4);
  std::mt19937 random(3);
  for (int job = 0; job < 300; ++job) {
    const int tasks = static_cast<int>(random() % 120);
    std::vector<std::atomic<int>> runs(static_cast<std::size_t>(tasks));
    std::atomic<bool> worker_in_range = true;
    pool.Run(tasks, [&](int worker, int task) {
      if (worker < 0 || worker >= pool.size()) worker_in_range = false;
      runs[static_cast<std::size_t>(task)].fetch_add(1);
    });
    ASSERT_TRUE(worker_in_range) << "job " << job;
    for (int task = 0; task < tasks; ++task) {
      ASSERT_EQ(runs[static_cast<std::size_t>(task)].load(), 1)
          << "job " << job << " task " << task;
    }
  }
}

TEST(Threads, AllCoresAreUsedWhenAskedForNone) {
  Compressor compressor(8, {0, CodeSearch::Method::kFast});
  EXPECT_EQ(compressor.threads(), ResolveThreadCount(0));
  EXPECT_GE(compressor.threads(), 1);
}

// Whole sequences, frame after frame, coded by the straightforward search
// with every alternative coded in full, and by the fast paths.
TEST(FastPaths, WholeSequencesEqualTheStraightforwardCoding) {
  const int stride = kScale > 1 ? 12 : 64;
  for (const Scene scene : kEveryScene) {
    for (const int tolerance : {0, 3, 8, 40}) {
      const CodedSequence plain =
          Compress(scene, tolerance, 3, stride, {1, CodeSearch::Method::kStraightforward});
      const CodedSequence fast =
          Compress(scene, tolerance, 3, stride, {2, CodeSearch::Method::kFast});
      EXPECT_EQ(fast.streams, plain.streams)
          << framegen::SceneName(scene) << " at tolerance " << tolerance;
      EXPECT_EQ(fast.reconstructions, plain.reconstructions) << framegen::SceneName(scene);
    }
  }
}

// Where two codings of a sequence first differ ("" when they do not), so a
// failure names a frame and a byte instead of printing whole frames.
std::string FirstDifference(const std::vector<std::vector<std::uint8_t>>& a,
                            const std::vector<std::vector<std::uint8_t>>& b) {
  if (a.size() != b.size()) return "frame counts differ";
  for (std::size_t f = 0; f < a.size(); ++f) {
    const auto [at_a, at_b] = std::mismatch(a[f].begin(), a[f].end(), b[f].begin(), b[f].end());
    if (at_a != a[f].end() || at_b != b[f].end()) {
      return "frame " + std::to_string(f) + " byte " + std::to_string(at_a - a[f].begin());
    }
  }
  return "";
}

// Seeded random sequences: any kind, any tolerance from -8 to 400 (both ends
// always), any stretch of the scene and any tiles of it, coded by the
// straightforward search and by the fast paths on 1 to 4 threads.
TEST(FastPaths, RandomSequencesAtAnyToleranceEqualTheStraightforwardCoding) {
  std::mt19937 random(20261231);
  const int sequences = 6 * kScale;
  const int frames = kScale > 1 ? 4 : 3;
  for (int k = 0; k < sequences; ++k) {
    const Scene scene = kEveryScene[random() % std::size(kEveryScene)];
    const int tolerance = k == 0 ? -8 : k == 1 ? 400 : -8 + static_cast<int>(random() % 409);
    const int first = static_cast<int>(random() % 40);
    const int stride = 40 + static_cast<int>(random() % 40);
    const int phase = static_cast<int>(random() % static_cast<unsigned>(stride));
    const int threads = 1 + static_cast<int>(random() % 4);
    const CodedSequence plain = Compress(scene, tolerance, frames, stride,
                                         {1, CodeSearch::Method::kStraightforward}, first, phase);
    const CodedSequence fast = Compress(scene, tolerance, frames, stride,
                                        {threads, CodeSearch::Method::kFast}, first, phase);
    const std::string what = std::string(framegen::SceneName(scene)) + " at tolerance " +
                             std::to_string(tolerance) + " from frame " + std::to_string(first) +
                             " (sequence " + std::to_string(k) + ")";
    EXPECT_EQ(FirstDifference(fast.streams, plain.streams), "") << what;
    EXPECT_EQ(FirstDifference(fast.reconstructions, plain.reconstructions), "") << what;
  }
}

}  // namespace
}  // namespace kvq
