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
