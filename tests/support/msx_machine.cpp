/*
 * Runs Z80 code on a model of an MSX, counts its T states and records a fault when the code breaks
 * one of the model's rules. The z80ex callbacks hand memory and port accesses to MsxMachine, which
 * passes them to RAM, to the cartridge in the selected slot or to the VDP model. VDP accesses
 * carry a time from Now(), on which gaps, blanking and command ends are judged. The devices
 * collect faults of their own, and RunUntil and Call merge them into the caller's list before they
 * return.
 */
#include "tests/support/msx_machine.h"

#include <z80ex/z80ex.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace kvq::testing {

namespace {

constexpr std::uint8_t kDataPort = 0x98;
constexpr std::uint8_t kControlPort = 0x99;
constexpr std::uint8_t kIndirectPort = 0x9B;  // the register R#17 points at
constexpr std::uint8_t kSlotPort = 0xA8;      // the primary slot register
constexpr int kStatusSelect = 15;
constexpr int kIndirectRegister = 17;
constexpr int kCommandRegister = 46;
constexpr std::uint8_t kHmmm = 0xD0;
constexpr std::uint8_t kHmmv = 0xC0;
constexpr std::uint8_t kAddressBank = 14;  // R#14: VRAM address bits 16..14
constexpr std::uint16_t kStackTop = 0xFF00;
constexpr std::uint16_t kReturnAddress = 0xFFF0;
constexpr std::size_t kStackLimit = 256;

// The user pointer is the `this` given to z80ex_create, so a machine must stay at one address as
// long as its CPU exists.
MsxMachine& Machine(void* user) { return *static_cast<MsxMachine*>(user); }

Z80EX_BYTE ReadMemory(Z80EX_CONTEXT*, Z80EX_WORD address, int m1, void* user) {
  return Machine(user).OnMemoryRead(address, m1 != 0);
}
void WriteMemory(Z80EX_CONTEXT*, Z80EX_WORD address, Z80EX_BYTE value, void* user) {
  Machine(user).OnMemoryWrite(address, value);
}
Z80EX_BYTE ReadPort(Z80EX_CONTEXT*, Z80EX_WORD port, void* user) {
  return Machine(user).OnPortRead(port);
}
void WritePort(Z80EX_CONTEXT*, Z80EX_WORD port, Z80EX_BYTE value, void* user) {
  Machine(user).OnPortWrite(port, value);
}
Z80EX_BYTE InterruptVector(Z80EX_CONTEXT*, void*) { return 0xFF; }

std::string Hex(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04Xh", value);
  return text;
}

}  // namespace

// Clears the measurements alone. Registers, VRAM and a command in progress stay as they are, so
// timing can be measured afresh in the middle of a program.
void V9958Ports::ResetTiming() {
  accessed_ = false;
  // The largest value, so the first gap measured replaces it; it remains when there are fewer than
  // two accesses.
  shortest_gap_ = ~0ull;
  close_pairs_ = 0;
  accesses_ = 0;
  accesses_during_commands_ = 0;
  status_read_ = false;
  longest_status_gap_ = 0;
}

// Bit 1 of R#9 selects the 50 Hz field of 313 lines instead of the 60 Hz one of 262.
std::uint64_t V9958Ports::FieldT() const { return ((registers_[9] & 2) != 0 ? 313 : 262) * kLineT; }

bool V9958Ports::InBlank(std::uint64_t time) const {
  return time % FieldT() >= kBlankStartLine * kLineT;
}

// Counts the blanks begun since time 0. The added term makes the quotient step up where a blank
// starts rather than where a field does: one T state before the first blank the sum is one short
// of a field and gives 0, at its start it gives 1.
std::uint64_t V9958Ports::BlanksBy(std::uint64_t time) const {
  return (time + FieldT() - kBlankStartLine * kLineT) / FieldT();
}

void V9958Ports::Fault(std::string text) {
  // Keeps the first 20 faults, so a loop that breaks a rule on every turn cannot swell the list.
  if (faults_.size() < 20) faults_.push_back(std::move(text));
}

bool V9958Ports::Rect::Contains(std::uint32_t address) const {
  const unsigned ax = address & 0xFF, ay = address >> 8;
  return ax >= x && ax < x + width && ay >= y && ay < y + height;
}

// Counts data port transfers and also read set-ups, since those make the VDP fetch from VRAM as
// well. A gap of exactly kMinAccessGap is not a close pair.
void V9958Ports::Access(std::uint64_t time) {
  if (accessed_) {
    const std::uint64_t gap = time - last_access_;
    shortest_gap_ = std::min(shortest_gap_, gap);
    if (gap < kMinAccessGap) ++close_pairs_;
  }
  accessed_ = true;
  last_access_ = time;
  ++accesses_;
  if (CommandRunning(time)) ++accesses_during_commands_;
}

void V9958Ports::Advance() {
  // The mask wraps the counter and needs kVramSize to be a power of two. R#14 follows the
  // counter's top bits: stepping from 03FFFh to 04000h turns it from 0 to 1.
  address_ = (address_ + 1) & (kVramSize - 1);
  registers_[kAddressBank] = static_cast<std::uint8_t>(address_ >> 14);
}

// Carries out the whole copy or fill in one go, left to right and top to bottom, so an overlapping
// HMMM can read bytes it has already written. Columns wrap at 256 and lines at 512. The pending
// flag makes a second call do nothing.
void V9958Ports::FinishCommand() {
  if (!command_pending_) return;
  command_pending_ = false;
  for (unsigned j = 0; j < destination_.height; ++j) {
    for (unsigned i = 0; i < destination_.width; ++i) {
      const std::uint32_t to =
          (((destination_.y + j) & 0x1FF) << 8) | ((destination_.x + i) & 0xFF);
      const std::uint32_t from = (((source_.y + j) & 0x1FF) << 8) | ((source_.x + i) & 0xFF);
      vram_[to] = command_ == kHmmm ? vram_[from] : fill_;
    }
  }
}

// A command changes VRAM only once its computed end has passed. Read and Write call this first, so
// that they see memory as it stands at their own time.
void V9958Ports::Settle(std::uint64_t time) {
  if (command_pending_ && time >= command_end_) FinishCommand();
}

void V9958Ports::StartCommand(std::uint64_t time) {
  Settle(time);
  if (CommandRunning(time)) Fault("a command started while another runs");
  // After an overlap has been reported the older command is still completed, because the fields
  // below are about to be overwritten and its bytes would be lost.
  FinishCommand();
  command_ = registers_[kCommandRegister] & 0xF0;
  if ((registers_[45] & 0x0C) != 0) Fault("a command that does not go right and down");
  destination_ = {Word(36) & 0xFF, Word(38) & 0x1FF, Word(40) & 0x1FF, Word(42) & 0x3FF};
  // A full line of 256 bytes does not fit in the eight bits kept, so it arrives as 0.
  if (destination_.width == 0) destination_.width = 256;
  source_ = {Word(32) & 0xFF, Word(34) & 0x1FF, destination_.width, destination_.height};
  fill_ = registers_[44];
  std::uint64_t per_byte = 0;
  if (command_ == kHmmm) {
    per_byte = kHmmmTPerByte;
  } else if (command_ == kHmmv) {
    per_byte = kHmmvTPerByte;
    // A fill reads no VRAM; the empty rectangle keeps its source registers out of the edge and
    // conflict checks.
    source_ = {};
  } else {
    Fault("a command other than HMMM and HMMV");
    return;
  }
  if (destination_.x + destination_.width > 256 || source_.x + source_.width > 256)
    Fault("a command past the right edge");
  ++commands_;
  command_pending_ = true;
  command_end_ = time + per_byte * destination_.width * destination_.height;
}

void V9958Ports::CheckCommandArea(std::uint32_t address, std::uint64_t time, bool write) {
  if (!CommandRunning(time)) return;
  // A write races the command where it reads or writes; a read gives a stale
  // byte where it writes. A read-ahead that is never taken is harmless.
  if (destination_.Contains(address) || (write && source_.Contains(address))) {
    char text[80];
    std::snprintf(text, sizeof text, "VRAM %05Xh used while a command works there",
                  static_cast<unsigned>(address));
    Fault(text);
  }
}

void V9958Ports::FetchAhead(std::uint64_t time) {
  latch_ = vram_[address_];
  // Address and time are kept because a conflict is judged later, when Read takes the byte, but
  // for the moment at which it was fetched.
  latch_address_ = address_;
  latch_time_ = time;
  latch_from_vram_ = true;
  Advance();
}

std::uint8_t V9958Ports::Status(std::uint64_t time) {
  if (status_read_) longest_status_gap_ = std::max(longest_status_gap_, time - last_status_read_);
  status_read_ = true;
  last_status_read_ = time;
  switch (registers_[kStatusSelect] & 0x0F) {
    case 0: {
      const std::uint64_t blanks = BlanksBy(time);
      // Reading clears the flag: it is set again only when another blank has begun since the last
      // read of this register, and several missed blanks show up as one.
      const bool begun = blanks > blanks_read_;
      blanks_read_ = blanks;
      return begun ? 0x80 : 0;
    }
    case 2:
      // Bit 6 tells of the vertical blank and bit 0 of a running command; bits 3 and 2 read as
      // ones.
      return static_cast<std::uint8_t>((InBlank(time) ? 0x40 : 0) | 0x0C |
                                       (CommandRunning(time) ? 1 : 0));
    default:
      return 0;
  }
}

void V9958Ports::Write(std::uint8_t port, std::uint8_t value, std::uint64_t time) {
  Settle(time);
  if (port == kDataPort) {
    second_write_ = false;
    Access(time);
    CheckCommandArea(address_, time, true);
    vram_[address_] = value;
    latch_ = value;  // a read straight after gives the byte written
    latch_from_vram_ = false;
    Advance();
    return;
  }
  if (port == kIndirectPort) {
    const int r = registers_[kIndirectRegister] & 0x3F;
    registers_[static_cast<std::size_t>(r)] = value;
    // Bit 7 of R#17 holds the pointer still. Without it each write moves on by one, so 15 writes
    // starting at R#32 load a whole command, and the last of them, to R#46, starts it.
    if ((registers_[kIndirectRegister] & 0x80) == 0)
      registers_[kIndirectRegister] = static_cast<std::uint8_t>((r + 1) & 0x3F);
    if (r == kCommandRegister) StartCommand(time);
    return;
  }
  if (port != kControlPort) return;
  // Control port bytes come in pairs: the first is held until the second tells whether it is a
  // register's value or the low part of an address.
  if (!second_write_) {
    first_byte_ = value;
    second_write_ = true;
    return;
  }
  second_write_ = false;
  if (value & 0x80) {
    const int r = value & 0x3F;
    registers_[static_cast<std::size_t>(r)] = first_byte_;
    // R#14 is the counter's top: the next access already goes to its bank.
    if (r == kAddressBank)
      address_ = (address_ & 0x3FFF) | (static_cast<std::uint32_t>(first_byte_ & 7) << 14);
    if (r == kCommandRegister) StartCommand(time);
    return;
  }
  // With R#14 = 1, the bytes 34h and 52h give address 05234h; bit 6 of the second marks a write
  // set-up, so nothing is fetched.
  address_ = (static_cast<std::uint32_t>(registers_[kAddressBank] & 7) << 14) |
             (static_cast<std::uint32_t>(value & 0x3F) << 8) | first_byte_;
  if ((value & 0x40) == 0) {  // read set-up: the VDP fetches ahead at once
    Access(time);
    FetchAhead(time);
  }
}

std::uint8_t V9958Ports::Read(std::uint8_t port, std::uint64_t time) {
  Settle(time);
  // Any read ends a half-sent control pair, so a program can read the status to be sure that its
  // next control byte counts as a first one.
  second_write_ = false;
  if (port == kControlPort) return Status(time);
  if (port != kDataPort) return 0xFF;
  Access(time);
  if (latch_from_vram_) CheckCommandArea(latch_address_, latch_time_, false);
  // The byte returned was fetched earlier; the fetch after it prepares the next read, so the
  // counter runs one ahead of what the program has seen.
  const std::uint8_t value = latch_;
  FetchAhead(time);
  return value;
}

// The mask grows to the smallest 2^n - 1 that covers all banks, 7 for five banks. The size is
// taken from image_, as the parameter has been moved from, so image_ has to be initialised before
// banks_.
Ascii16Rom::Ascii16Rom(std::vector<std::uint8_t> image)
    : image_(std::move(image)), banks_(image_.size() / kBankSize) {
  while (bank_mask_ + 1 < banks_) bank_mask_ = bank_mask_ * 2 + 1;
}

void Ascii16Rom::Fault(std::string text) {
  if (faults_.size() < 20) faults_.push_back(std::move(text));
}

std::uint8_t Ascii16Rom::Read(std::uint16_t address) {
  if (address < 0x4000 || address >= 0xC000) {
    Fault("cartridge read at " + Hex(address));
    return 0xFF;
  }
  const std::size_t chosen = shown_[address < 0x8000 ? 0 : 1];
  if (chosen >= banks_)
    Fault("read from bank " + std::to_string(chosen) + ", the ROM has " + std::to_string(banks_));
  // A bank number too large is reported and then cut by the mask: in an 8-bank ROM bank 9 shows
  // bank 1, while in a 5-bank ROM bank 6 stays beyond the end and reads as FFh.
  const std::size_t bank = chosen & bank_mask_;
  if (bank >= banks_) return 0xFF;
  return image_[bank * kBankSize + (address & (kBankSize - 1))];
}

// Writes select banks: 6000h..67FFh sets the one seen at 4000h, 7000h..77FFh the one at 8000h.
// Other addresses are faults and change nothing.
void Ascii16Rom::Write(std::uint16_t address, std::uint8_t value) {
  const int window = address >= 0x6000 && address < 0x6800   ? 0
                     : address >= 0x7000 && address < 0x7800 ? 1
                                                             : -1;
  if (window < 0) {
    Fault("cartridge write at " + Hex(address));
    return;
  }
  shown_[static_cast<std::size_t>(window)] = value;
}

MsxMachine::MsxMachine() {
  cpu_ = z80ex_create(ReadMemory, this, WriteMemory, this, ReadPort, this, WritePort, this,
                      InterruptVector, this);
}

MsxMachine::~MsxMachine() { z80ex_destroy(cpu_); }

// Adds the T states already spent within the current step, so that two accesses made by one
// instruction get different times.
std::uint64_t MsxMachine::Now() const {
  return clock_base_ + step_start_ + static_cast<std::uint64_t>(z80ex_op_tstate(cpu_));
}

void MsxMachine::Fault(std::string text) {
  // Outside RunUntil and Call there is no list to write to, and the fault is dropped.
  if (faults_ != nullptr && faults_->size() < 20) faults_->push_back(std::move(text));
}

void MsxMachine::InsertRom(Ascii16Rom rom, int rom_slot, int ram_slot, std::uint8_t psl) {
  rom_.emplace(std::move(rom));
  rom_slot_ = rom_slot;
  ram_slot_ = ram_slot;
  psl_ = psl;
}

std::uint8_t MsxMachine::ReadSlot(std::uint16_t address) {
  const int slot = SlotOf(address);
  if (slot == ram_slot_) return ram_[address];
  if (slot == rom_slot_) return rom_->Read(address);
  Fault("read from empty slot " + std::to_string(slot) + " at " + Hex(address));
  return 0xFF;
}

void MsxMachine::WriteSlot(std::uint16_t address, std::uint8_t value) {
  const int slot = SlotOf(address);
  if (slot == rom_slot_) {
    rom_->Write(address, value);
  } else if (slot != ram_slot_) {
    Fault("write to empty slot " + std::to_string(slot) + " at " + Hex(address));
  }
}

std::uint8_t MsxMachine::OnMemoryRead(std::uint16_t address, bool m1) {
  if (m1) z80ex_w_states(cpu_, 1);  // MSX: one wait state on every M1 cycle
  return rom_ ? ReadSlot(address) : ram_[address];
}

void MsxMachine::OnMemoryWrite(std::uint16_t address, std::uint8_t value) {
  if (rom_ && SlotOf(address) != ram_slot_) {
    WriteSlot(address, value);
    return;
  }
  // Allowed are the work area, both ends included, and the stack's FE00h..FEFFh. Other writes are
  // reported but still made, so the program runs on with the memory it expects.
  const bool work_area = address >= writable_first_ && address <= writable_last_;
  const bool stack = address < kStackTop && address >= kStackTop - kStackLimit;
  if (!work_area && !stack) Fault("write to " + Hex(address));
  ram_[address] = value;
}

std::uint8_t MsxMachine::OnPortRead(std::uint16_t port) {
  const std::uint8_t p = port & 0xFF;
  if (rom_ && p == kSlotPort) return psl_;
  if (p != kDataPort && p != kControlPort) Fault("read from port " + Hex(p));
  z80ex_w_states(cpu_, 1);  // MSX: one wait state on every VDP I/O
  return vdp_.Read(p, Now());
}

void MsxMachine::OnPortWrite(std::uint16_t port, std::uint8_t value) {
  const std::uint8_t p = port & 0xFF;
  if (rom_ && p == kSlotPort) {
    psl_ = value;
    return;
  }
  if (p != kDataPort && p != kControlPort && p != kIndirectPort) Fault("write to port " + Hex(p));
  // The wait state is added before Now() is read, so it counts in the access's time.
  z80ex_w_states(cpu_, 1);
  vdp_.Write(p, value, Now());
}

std::uint16_t MsxMachine::hl() const { return z80ex_get_reg(cpu_, regHL); }

// Has to run while faults_ still points at the caller's list: the devices' lists are emptied here
// whether or not Fault could store their entries.
void MsxMachine::TakeDeviceFaults() {
  for (const std::string& fault : vdp_.faults()) Fault(fault);
  vdp_.ClearFaults();
  if (!rom_) return;
  for (const std::string& fault : rom_->faults()) Fault(fault);
  rom_->ClearFaults();
}

// Prepares a program for RunUntil with interrupts off. The registers are set after the reset,
// which would otherwise overwrite them.
void MsxMachine::Start(std::uint16_t address, std::uint16_t sp) {
  z80ex_reset(cpu_);
  z80ex_set_reg(cpu_, regSP, sp);
  z80ex_set_reg(cpu_, regPC, address);
  z80ex_set_reg(cpu_, regIFF1, 0);
  z80ex_set_reg(cpu_, regIFF2, 0);
}

std::optional<std::uint16_t> MsxMachine::RunUntil(std::span<const std::uint16_t> stops,
                                                  std::uint64_t limit,
                                                  std::vector<std::string>& faults) {
  faults_ = &faults;
  std::optional<std::uint16_t> stop;
  step_start_ = 0;
  while (step_start_ < limit && !stop) {
    // A step is made before PC is compared, so a run can resume from the very stop address where
    // the last one ended. The limit is tested between steps and may be passed by the last one.
    step_start_ += static_cast<std::uint64_t>(z80ex_step(cpu_));
    const std::uint16_t pc = z80ex_get_reg(cpu_, regPC);
    if (std::find(stops.begin(), stops.end(), pc) != stops.end()) stop = pc;
  }
  clock_base_ += step_start_;
  step_start_ = 0;
  // A command still running at the stop stays pending and goes on in the next run, unlike in Call,
  // which completes it.
  if (!vdp_.CommandRunning(clock())) vdp_.FinishCommand();
  TakeDeviceFaults();
  faults_ = nullptr;
  return stop;
}

CallReport MsxMachine::Call(std::uint16_t address, std::uint16_t hl, bool interrupts_enabled,
                            std::uint64_t limit) {
  CallReport report;
  faults_ = &report.faults;
  z80ex_reset(cpu_);
  // A return address is laid on the stack, low byte first, as a CALL would leave it. The routine's
  // final RET then brings PC to FFF0h, which ends the loop before anything there is executed.
  const std::uint16_t sp = kStackTop - 2;
  ram_[sp] = kReturnAddress & 0xFF;
  ram_[sp + 1] = kReturnAddress >> 8;
  z80ex_set_reg(cpu_, regSP, sp);
  z80ex_set_reg(cpu_, regPC, address);
  z80ex_set_reg(cpu_, regHL, hl);
  z80ex_set_reg(cpu_, regIFF1, interrupts_enabled ? 1 : 0);
  z80ex_set_reg(cpu_, regIFF2, interrupts_enabled ? 1 : 0);
  z80ex_set_reg(cpu_, regIM, 1);
  std::uint16_t lowest_sp = sp;
  step_start_ = 0;
  while (step_start_ < limit) {
    const std::uint16_t pc = z80ex_get_reg(cpu_, regPC);
    if (pc == kReturnAddress) {
      report.returned = true;
      break;
    }
    const int t = z80ex_step(cpu_);
    step_start_ += static_cast<std::uint64_t>(t);
    // The step's whole cost is charged to the address at which it began.
    if (profiling_) profile_[pc] += static_cast<std::uint64_t>(t);
    // A routine may point SP at its data (the stream, its own work area, a
    // table it built) to pop from there; the caller's stack is the stack's
    // own area.
    const std::uint16_t sp_now = z80ex_get_reg(cpu_, regSP);
    if (sp_now >= kStackTop - kStackLimit) lowest_sp = std::min(lowest_sp, sp_now);
  }
  report.tstates = step_start_;
  if (vdp_.CommandRunning(clock())) Fault("returned while a VDP command runs");
  clock_base_ += step_start_;
  step_start_ = 0;
  vdp_.FinishCommand();
  TakeDeviceFaults();
  // The return address is not counted, as sp already points at it: a routine that does a single
  // PUSH uses 2 bytes.
  report.stack_bytes = sp - lowest_sp;
  report.interrupts_enabled_at_return = z80ex_get_reg(cpu_, regIFF1) != 0;
  faults_ = nullptr;
  return report;
}

// Takes lines such as "START EQU 0C000H" and skips others. The map is keyed by address, so of
// several names with one value the last in the file remains. A file that cannot be opened gives an
// empty map.
std::map<std::uint16_t, std::string> ReadPasmoSymbols(const std::string& path) {
  std::map<std::uint16_t, std::string> symbols;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name, equ, value;
    if (!(fields >> name >> equ >> value) || equ != "EQU" || value.empty()) continue;
    if (value.back() == 'H' || value.back() == 'h') value.pop_back();
    symbols[static_cast<std::uint16_t>(std::stoul(value, nullptr, 16))] = name;
  }
  return symbols;
}

std::optional<std::uint16_t> FindPasmoSymbol(const std::string& path, std::string_view name) {
  for (const auto& [address, symbol] : ReadPasmoSymbols(path)) {
    if (symbol == name) return address;
  }
  return std::nullopt;
}

}  // namespace kvq::testing
