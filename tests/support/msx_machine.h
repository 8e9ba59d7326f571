// An emulated MSX2+ as far as the Z80 player sees it: a Z80 (libz80ex) with
// 64 KB of flat RAM, the V9958's VRAM ports and MSX2+ timing (one wait state
// on every M1 cycle and on every VDP I/O); for the ROM demo's loader also the
// primary slots and an ASCII16 cartridge. Test and benchmark tool only; the
// programs never link it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct _z80_cpu_context;

namespace kvq::testing {

// V9958 data and control ports: address set-up through port 99h (low byte,
// then the high bits with bit 6 for a write; R#14 gives bits 16..14), a 17-bit
// address that counts up after every read and write, and the read-ahead
// latch, filled when a read address is set, after every read and by every
// write (with the byte written). R#14 is the counter's top: a count past the
// end of a 16 KB bank moves R#14 on, so an address set afterwards (which gives
// bits 13..0 only) lands in the next bank, and writing R#14 moves the counter
// to its bank at once. As openMSX does it (vdp_model_test).
class V9958Ports {
 public:
  static constexpr std::size_t kVramSize = 0x20000;

  void Write(std::uint8_t port, std::uint8_t value, std::uint64_t time);
  std::uint8_t Read(std::uint8_t port, std::uint64_t time);

  std::array<std::uint8_t, kVramSize>& vram() { return vram_; }
  const std::array<std::uint8_t, kVramSize>& vram() const { return vram_; }
  std::uint8_t reg(int n) const { return registers_[static_cast<std::size_t>(n)]; }

  // Shortest time between two VRAM accesses since the last ResetTiming, the
  // number of pairs closer than kMinAccessGap and of accesses in all, and of
  // those made while a command ran.
  static constexpr std::uint64_t kMinAccessGap = 15;
  void ResetTiming();
  std::uint64_t shortest_gap() const { return shortest_gap_; }
  std::uint64_t close_pairs() const { return close_pairs_; }
  std::uint64_t accesses() const { return accesses_; }
  std::uint64_t accesses_during_commands() const { return accesses_during_commands_; }
  // Longest time without a look at the status (port 99h read) since the
  // first look after ResetTiming.
  std::uint64_t longest_status_gap() const { return longest_status_gap_; }

  // The display: a field of 262 lines (60 Hz) or 313 (50 Hz, R#9 bit 1) of
  // 228 T-states; the vertical blank (S#2 bit 6, VR) from line 192 to the end
  // of the field; S#0 bit 7 set when a blank begins and cleared by reading it.
  static constexpr std::uint64_t kLineT = 228;
  static constexpr std::uint64_t kBlankStartLine = 192;
  std::uint64_t FieldT() const;
  bool InBlank(std::uint64_t time) const;
  // Blanks begun up to `time`.
  std::uint64_t BlanksBy(std::uint64_t time) const;

  // The command engine, as far as the player uses it: HMMM (copy) and HMMV
  // (fill) in bytes of 256 a line, registers R#32..R#46 written through port
  // 9Bh (R#17, auto-incrementing). A command takes its T-states per byte and
  // shows in S#2 bit 0 (CE) until then; its bytes land when it ends. A CPU
  // write to its area or a byte read from where it writes while it runs is a
  // fault (it would race the VDP).
  // As openMSX takes them in SCREEN 12, display on, sprites off (33,400 and
  // 18,800 T-states for 256 x 8 bytes).
  static constexpr std::uint64_t kHmmmTPerByte = 16;
  static constexpr std::uint64_t kHmmvTPerByte = 9;
  bool CommandRunning(std::uint64_t time) const { return command_end_ > time; }
  void FinishCommand();  // lands a command's bytes now
  std::uint64_t commands() const { return commands_; }
  const std::vector<std::string>& faults() const { return faults_; }
  void ClearFaults() { faults_.clear(); }

 private:
  struct Rect {
    unsigned x = 0, y = 0, width = 0, height = 0;
    bool Contains(std::uint32_t address) const;
  };

  void Access(std::uint64_t time);
  void Advance();
  void Settle(std::uint64_t time);
  void StartCommand(std::uint64_t time);
  void CheckCommandArea(std::uint32_t address, std::uint64_t time, bool write);
  void FetchAhead(std::uint64_t time);
  std::uint8_t Status(std::uint64_t time);
  void Fault(std::string text);
  unsigned Word(int low) const { return registers_[low] | (registers_[low + 1] << 8u); }

  std::array<std::uint8_t, kVramSize> vram_{};
  std::array<std::uint8_t, 64> registers_{};
  std::uint32_t address_ = 0;
  std::uint8_t latch_ = 0;  // read-ahead
  std::uint32_t latch_address_ = 0;
  std::uint64_t latch_time_ = 0;
  bool latch_from_vram_ = false;
  std::uint8_t first_byte_ = 0;  // of a two-byte control write
  bool second_write_ = false;
  bool accessed_ = false;
  std::uint64_t last_access_ = 0;
  std::uint64_t shortest_gap_ = ~0ull;
  std::uint64_t close_pairs_ = 0;
  std::uint64_t accesses_ = 0;
  std::uint64_t accesses_during_commands_ = 0;
  bool status_read_ = false;
  std::uint64_t last_status_read_ = 0;
  std::uint64_t longest_status_gap_ = 0;
  std::uint64_t blanks_read_ = 0;  // blanks begun when S#0 was last read
  // The running command.
  std::uint8_t command_ = 0;
  Rect source_, destination_;
  std::uint8_t fill_ = 0;
  std::uint64_t command_end_ = 0;
  bool command_pending_ = false;
  std::uint64_t commands_ = 0;
  std::vector<std::string> faults_;
};

// An ASCII16 MegaROM cartridge, as the ROM demo is one: 16 KB banks, the
// bank shown at 4000h..7FFFh chosen by a write to 6000h..67FFh, the one at
// 8000h..BFFFh by 7000h..77FFh, both bank 0 at the start. The mapper keeps
// as many bits of a bank number as the next power of two of the bank count
// needs, so a higher number shows a lower bank again, and a bank the image
// does not have reads FFh (as openMSX maps them). Reading a window whose bank
// lies past the image's end is a fault (choosing it is not: the player shows
// the bank after the one it reads ahead of time), as is reading the
// cartridge outside 4000h..BFFFh or writing to it anywhere but its bank
// registers.
class Ascii16Rom {
 public:
  static constexpr std::size_t kBankSize = 0x4000;

  explicit Ascii16Rom(std::vector<std::uint8_t> image);

  std::uint8_t Read(std::uint16_t address);
  void Write(std::uint16_t address, std::uint8_t value);
  std::size_t banks() const { return banks_; }
  // The banks chosen for the 4000h and 8000h windows, as written.
  std::array<std::size_t, 2> shown() const { return shown_; }
  const std::vector<std::string>& faults() const { return faults_; }
  void ClearFaults() { faults_.clear(); }

 private:
  void Fault(std::string text);

  std::vector<std::uint8_t> image_;
  std::size_t banks_ = 0;               // whole banks of the image
  std::size_t bank_mask_ = 0;           // the bits of a bank number the mapper keeps
  std::array<std::size_t, 2> shown_{};  // the banks chosen for the 4000h and 8000h windows
  std::vector<std::string> faults_;
};

struct CallReport {
  bool returned = false;        // reached its return address within the limit
  std::uint64_t tstates = 0;    // wait states included
  std::size_t stack_bytes = 0;  // deepest use of the caller's stack
  bool interrupts_enabled_at_return = false;
  std::vector<std::string> faults;  // foreign ports, writes outside the allowed areas
};

class MsxMachine {
 public:
  MsxMachine();
  ~MsxMachine();
  MsxMachine(const MsxMachine&) = delete;
  MsxMachine& operator=(const MsxMachine&) = delete;

  std::array<std::uint8_t, 0x10000>& ram() { return ram_; }
  V9958Ports& vdp() { return vdp_; }

  // Slots, for a run of the ROM demo: the cartridge in primary slot
  // `rom_slot`, the 64 KB of RAM in `ram_slot` (neither expanded), nothing
  // in the other two, and the primary slot register (port A8h) set to `psl`.
  // Without this call the RAM fills all 64 KB and port A8h is foreign.
  void InsertRom(Ascii16Rom rom, int rom_slot, int ram_slot, std::uint8_t psl);
  const Ascii16Rom& rom() const { return *rom_; }
  Ascii16Rom& rom() { return *rom_; }
  std::uint8_t primary_slots() const { return psl_; }
  // The CPU's HL (at a stop of RunUntil: the player's argument).
  std::uint16_t hl() const;
  // A byte as the CPU would read it now, through the slots and the mapper.
  std::uint8_t Peek(std::uint16_t address) { return rom_ ? ReadSlot(address) : ram_[address]; }

  // Memory the called routine may write besides its stack.
  void AllowWrites(std::uint16_t first, std::uint16_t last) {
    writable_first_ = first;
    writable_last_ = last;
  }
  std::uint64_t clock() const { return clock_base_ + step_start_; }
  // Counts T-states by the address of each instruction.
  void EnableProfile(bool on) { profiling_ = on; }
  void ClearProfile() { profile_.clear(); }
  const std::map<std::uint16_t, std::uint64_t>& profile() const { return profile_; }

  // Calls `address` with HL = hl (SP = 0xFF00, interrupts on or off) and runs
  // until it returns or `limit` T-states have passed. The machine's clock (the
  // display's and the command engine's) goes on from call to call.
  CallReport Call(std::uint16_t address, std::uint16_t hl, bool interrupts_enabled,
                  std::uint64_t limit);

  // For a program that does not return (the ROM demo): Start puts the CPU at
  // `address` with SP = `sp` and interrupts off; RunUntil runs on from where
  // it stands until it is about to execute an address of `stops` (returned)
  // or `limit` T-states have passed (nullopt). Faults of the run go to
  // `faults`. At a stop, a VDP command that has ended has landed its bytes.
  void Start(std::uint16_t address, std::uint16_t sp);
  std::optional<std::uint16_t> RunUntil(std::span<const std::uint16_t> stops, std::uint64_t limit,
                                        std::vector<std::string>& faults);

  // Callbacks of the emulated CPU.
  std::uint8_t OnMemoryRead(std::uint16_t address, bool m1);
  void OnMemoryWrite(std::uint16_t address, std::uint8_t value);
  std::uint8_t OnPortRead(std::uint16_t port);
  void OnPortWrite(std::uint16_t port, std::uint8_t value);

 private:
  std::uint64_t Now() const;
  void Fault(std::string text);
  void TakeDeviceFaults();  // the VDP's and the cartridge's, into the call's
  int SlotOf(std::uint16_t address) const { return (psl_ >> (address >> 14 << 1)) & 3; }
  std::uint8_t ReadSlot(std::uint16_t address);
  void WriteSlot(std::uint16_t address, std::uint8_t value);

  _z80_cpu_context* cpu_ = nullptr;
  std::array<std::uint8_t, 0x10000> ram_{};
  V9958Ports vdp_;
  std::uint64_t step_start_ = 0;
  std::uint64_t clock_base_ = 0;  // the machine's clock when the call began
  std::uint16_t writable_first_ = 0xC000;
  std::uint16_t writable_last_ = 0xE7FF;
  bool profiling_ = false;
  std::map<std::uint16_t, std::uint64_t> profile_;
  std::vector<std::string>* faults_ = nullptr;
  // The slots, once a cartridge is in.
  std::optional<Ascii16Rom> rom_;
  int rom_slot_ = 0;
  int ram_slot_ = 0;
  std::uint8_t psl_ = 0;
};

// Symbols of a pasmo symbol file ("name EQU 0C000H" lines), by address.
std::map<std::uint16_t, std::string> ReadPasmoSymbols(const std::string& path);
// The address of one of them, or nullopt when the file has no such symbol.
std::optional<std::uint16_t> FindPasmoSymbol(const std::string& path, std::string_view name);

}  // namespace kvq::testing
