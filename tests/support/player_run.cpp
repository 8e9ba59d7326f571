/*
 * Makes frame sequences in memory and plays them one by one on the emulated machine. Each sequence
 * runs through a single compressor, transcoder and decoder, whose state goes on from frame to
 * frame, so frames must come in order. The harness has the player build its tables once; each
 * PlayFrame then puts a new cartridge in, fills the player's settings in RAM and calls it. The
 * page drawn last, the place in the clip and the tiles coded before carry over between calls and
 * decide the next frame's settings.
 */
#include "tests/support/player_run.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "compress/compressor.h"
#include "decode/decoder.h"
#include "playercost/player_cost.h"
#include "run/file_io.h"
#include "tests/support/kvq_reader.h"
#include "transcode/transcoder.h"
#include "z80/rom_image.h"

namespace kvq::testing {

namespace {

// Enough for any frame of the sequences used here.
constexpr std::uint64_t kFrameLimit = 200'000'000;

std::vector<std::uint8_t> PixelRows(const FrameImage& image) {
  return {image.bytes.begin() + kS12HeaderSize, image.bytes.begin() + kS12FileSize};
}

}  // namespace

std::vector<SequenceCase> AllSequenceCases(std::initializer_list<int> tolerances) {
  using framegen::Scene;
  std::vector<SequenceCase> cases;
  for (const Scene scene : {Scene::kBlack, Scene::kStill, Scene::kMovingShapes, Scene::kNoise,
                            Scene::kFlashes, Scene::kPan}) {
    for (const int tolerance : tolerances) cases.push_back({scene, tolerance});
  }
  return cases;
}

std::string SequenceCaseName(const SequenceCase& c) {
  return std::string(framegen::SceneName(c.scene)) + "_tolerance_" + std::to_string(c.tolerance);
}

std::vector<ChainFrame> MakeChainSequence(framegen::Scene scene, int frames, int tolerance) {
  std::vector<std::vector<std::uint8_t>> files;
  for (int i = 0; i < frames; ++i) files.push_back(framegen::MakeS12Frame(scene, i));
  return MakeChainSequence(files, tolerance);
}

std::vector<ChainFrame> MakeChainSequence(std::span<const std::vector<std::uint8_t>> s12_files,
                                          int tolerance) {
  auto compressor = std::make_unique<Compressor>(tolerance);
  auto transcoder = std::make_unique<Transcoder>();
  auto decoder = std::make_unique<Decoder>();
  auto kvq_reference = std::make_unique<FrameImage>();
  auto kvq_image = std::make_unique<FrameImage>();
  std::vector<ChainFrame> sequence;
  for (const auto& s12 : s12_files) {
    std::vector<std::uint8_t> file = s12;
    file.resize(file.size() + kZeroFill, 0);
    const auto kvq_span = compressor->CompressFrame(file);
    compressor->KeepReconstruction();
    const std::vector<std::uint8_t> kvq(kvq_span.begin(), kvq_span.end());
    const auto zrt = transcoder->TranscodeFrame(kvq);
    ChainFrame frame;
    frame.zrt.assign(zrt.begin(), zrt.end());
    decoder->Decode(frame.zrt);
    decoder->KeepOutput();
    frame.pixels = PixelRows(decoder->output());
    // The KVQ stream is decoded again only to count its coded tiles. The reference must still be
    // the frame before here, so it is replaced after the decoding.
    const KvqFrameInfo info = DecodeKvqFrame(kvq, *kvq_reference, *kvq_image);
    kvq_reference->CopyFrom(*kvq_image);
    frame.coded_tiles = static_cast<int>(std::count_if(
        info.tiles.begin(), info.tiles.end(), [](const KvqTileInfo& t) { return !t.unchanged; }));
    sequence.push_back(std::move(frame));
  }
  return sequence;
}

// Leaves coded_tiles at 0, as a ZRT stream alone goes through no KVQ reader here.
std::vector<ChainFrame> DecodeStreams(const std::vector<std::vector<std::uint8_t>>& streams) {
  auto decoder = std::make_unique<Decoder>();
  std::vector<ChainFrame> sequence;
  for (const auto& stream : streams) {
    ChainFrame frame;
    frame.zrt = stream;
    decoder->Decode(frame.zrt);
    decoder->KeepOutput();
    frame.pixels = PixelRows(decoder->output());
    sequence.push_back(std::move(frame));
  }
  return sequence;
}

PlayerHarness::PlayerHarness(const std::string& binary_path)
    : machine_(std::make_unique<MsxMachine>()) {
  const std::vector<std::uint8_t> binary = framegen::ReadFileBytes(binary_path);
  binary_size_ = binary.size();
  // An unreadable file is expected to show as an empty one; the room is E7FFh - C000h + 1 = 10240
  // bytes.
  if (binary_size_ == 0 || binary_size_ > kPlayerEnd - kPlayerAddress + 1u)
    throw std::runtime_error(binary_path + " is missing or does not fit into C000h..E7FFh");
  std::copy(binary.begin(), binary.end(), machine_->ram().begin() + kPlayerAddress);
  machine_->InsertRom(Ascii16Rom(std::vector<std::uint8_t>(kRomBanks * Ascii16Rom::kBankSize)),
                      kRomSlot, kRamSlot, kPlayingSlots);
  machine_->AllowWrites(0x0000, kTablesEnd);  // the ROM in 4000h..BFFFh takes no writes
  const CallReport init = machine_->Call(kInitTables, 0, false, kFrameLimit);
  if (!init.returned || !init.faults.empty())
    throw std::runtime_error(binary_path + ": init_tables did not return cleanly");
  // Narrowed only after the tables are built: from here on a write to a table outside this range
  // is reported as a fault of the frame.
  machine_->AllowWrites(kSenderPages, kPlayerEnd);
  auto& vram = machine_->vdp().vram();
  // As 7 is odd, any 256 bytes in a row take every value once (3, 10, 17, ...), so bytes left over
  // or copied from a wrong place tend to show.
  for (std::size_t i = 0; i < vram.size(); ++i) vram[i] = static_cast<std::uint8_t>(i * 7 + 3);
  // R#15 = 2: S#2 throughout, as the loader sets it.
  machine_->vdp().Write(0x99, 2, 0);
  machine_->vdp().Write(0x99, 0x80 + 15, 0);
}

CallReport PlayerHarness::PlayFrame(std::span<const std::uint8_t> zrt, bool interrupts_enabled) {
  auto& ram = machine_->ram();
  constexpr std::size_t kBank = Ascii16Rom::kBankSize;
  std::vector<std::uint8_t> rom(kRomBanks * kBank);
  // The bytes its tiles read past its end as the zeros the decoder reads.
  playercost::FrameInput input;
  input.zrt = zrt;
  const playercost::FrameCost cost = playercost::CostFrame(input);
  std::vector<std::uint8_t> stream(zrt.begin(), zrt.end());
  // Only ever lengthens the stream: row_ends.back() can lie past its last byte, and those bytes
  // must be in the ROM as zeros.
  stream.resize(std::max(stream.size(), cost.row_ends.back()), 0);
  // 16370 first: the first tile row does not fit, the frame begins a bank on.
  stream_offset_ = (frames_played_ * 7919 + 16370) % kBank;
  // The offsets go 16370, 7905, 15824 and so on; 7919 is odd, so all 16384 places in a bank come
  // up before one repeats.
  ++frames_played_;
  stream_bank_ = kFirstStreamBank;
  std::optional<std::vector<std::uint8_t>> laid = rom::LaidOutFrame(stream, stream_offset_);
  // No layout means that the first row does not fit before the bank's end; offset 16370 leaves it
  // just 14 bytes. At the next bank's start only a row longer than a bank can still fail.
  if (!laid) {
    stream_offset_ = 0;
    ++stream_bank_;
    laid = rom::LaidOutFrame(stream, stream_offset_);
  }
  if (!laid) throw std::runtime_error("a tile row longer than a ROM bank");
  const std::size_t start = stream_bank_ * kBank + stream_offset_;
  // The last bank stays all zero, so the laid-out frame must end by 6 * 16384 = 98304. From bank 1
  // and offset 7905 it starts at 24289.
  if (start + laid->size() > rom.size() - kBank) throw std::runtime_error("stream too long");
  std::copy(laid->begin(), laid->end(), rom.begin() + static_cast<std::ptrdiff_t>(start));
  machine_->InsertRom(Ascii16Rom(std::move(rom)), kRomSlot, kRamSlot, kPlayingSlots);
  // A new cartridge shows bank 0 in both windows, so the bank is chosen after InsertRom. The
  // player's variable in RAM must name the same bank.
  machine_->rom().Write(0x6000, stream_bank_);
  ram[kStreamBank] = stream_bank_;
  const int draw = frame_in_clip_ == 0 ? 1 : 1 - drawn_page_;
  // A page is 64 KB, four VRAM banks of 16 KB, so page 1 starts at bank 4.
  const auto bank = [](int page) { return static_cast<std::uint8_t>(4 * page); };
  ram[kDrawBank] = bank(draw);
  ram[kRefBank] = frame_in_clip_ == 0 ? bank(draw) : bank(1 - draw);
  // The cleared state counts for one call only: it is dropped below whichever frame this is, since
  // drawing ends it.
  const bool on_black = frame_in_clip_ == 0 && pages_cleared_;
  pages_cleared_ = false;
  // A clip's first frame clears its page unless both pages are black already; the second copies
  // every row unless the first was brought across; later ones use the spans.
  ram[kPrepare] = on_black                                      ? kPrepareSpans
                  : frame_in_clip_ == 0                         ? kPrepareClear
                  : frame_in_clip_ == 1 && !first_frame_across_ ? kPrepareCopy
                                                                : kPrepareSpans;
  // The spans to bring across, as the ROM's loader gives them from kvqrom's
  // copy list: none for a clip's second frame (its first is copied across
  // whole, or every row is), then the tiles the frame before coded and this
  // one does not.
  const playercost::Spans spans = playercost::CopySpans(coded_before_, cost.coded);
  // The player's binary holds the table's address, low byte first: 34h, 12h would mean 1234h. Each
  // row takes two bytes, its first and last tile.
  const std::size_t spans_at = ram[kSpansAt] + 256u * ram[kSpansAt + 1];
  for (std::size_t row = 0; row < spans.size(); ++row) {
    ram[spans_at + 2 * row] = spans[row].first;
    ram[spans_at + 2 * row + 1] = spans[row].last;
  }
  // Must follow CopySpans, which needs the frame before. A first frame leaves an empty set, so the
  // second gets no spans.
  coded_before_ = frame_in_clip_ == 0 ? playercost::Tiles() : cost.coded;
  // Makes the VDP's access counts and gaps those of this call alone.
  machine_->vdp().ResetTiming();
  const CallReport report =
      machine_->Call(kPlayerAddress, static_cast<std::uint16_t>(0x4000 + stream_offset_),
                     interrupts_enabled, kFrameLimit);
  // Moves on even when the call hit its limit or had faults, so the caller must check the report
  // before it plays another frame.
  drawn_page_ = draw;
  ++frame_in_clip_;
  return report;
}

// Fills VRAM directly, past the ports, so it takes no emulated time and leaves the access counts
// alone. Call it right before a clip's first frame; any other PlayFrame uses the state up.
void PlayerHarness::ClearPagesAsTheLoaderDoes() {
  auto& vram = machine_->vdp().vram();
  std::fill(vram.begin(), vram.end(), std::uint8_t{0});
  pages_cleared_ = true;
}

// Must come between a clip's first and second frame, while drawn_page_ is still the first one's
// page (1): it copies 10000h..1BFFFh to 0000h..BFFFh. The flag then holds until RestartClip.
void PlayerHarness::CopyFirstFrameAcross() {
  auto& vram = machine_->vdp().vram();
  const auto drawn = vram.begin() + static_cast<std::ptrdiff_t>(drawn_page_ * kPageBytes);
  std::copy(drawn, drawn + static_cast<std::ptrdiff_t>(kPage0Bytes),
            vram.begin() + static_cast<std::ptrdiff_t>((1 - drawn_page_) * kPageBytes));
  first_frame_across_ = true;
}

// Reads the variable in RAM, which PlayFrame set before the call, not the cartridge's bank
// register.
std::uint8_t PlayerHarness::stream_bank_at_return() const { return machine_->ram()[kStreamBank]; }

}  // namespace kvq::testing
