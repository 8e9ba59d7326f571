#include "compress/search_tables.h"

// The file make_search_tables wrote, as read-only data of the program.
// KVQ_SEARCH_TABLES_FILE names it (the build sets it).
asm(".section .rodata\n"
    ".balign 64\n"
    ".globl kvq_search_tables\n"
    "kvq_search_tables:\n"
    ".incbin \"" KVQ_SEARCH_TABLES_FILE
    "\"\n"
    ".previous\n");

extern "C" const std::uint16_t kvq_search_tables[];

namespace kvq {

const std::uint16_t* LeastStepTable(QuantizerKind kind) {
  return kvq_search_tables + (kind == QuantizerKind::k4Code ? 0 : 1) * kLookupEntries;
}

const std::uint16_t* TwoStepBoundTable(QuantizerKind kind) {
  return kvq_search_tables + (kind == QuantizerKind::k4Code ? 2 : 3) * kLookupEntries;
}

}  // namespace kvq
