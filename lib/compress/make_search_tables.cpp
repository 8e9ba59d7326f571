// Writes the fast search's lookup tables (search_tables.h) to one file, in
// the order search_tables.cpp reads them: the least step error of the 4-code
// and of the 16-code quantizer, then their two-step bounds.
//
//   make_search_tables OUTPUT
#include <cstdio>
#include <vector>

#include "compress/search_tables.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_search_tables OUTPUT\n");
    return 2;
  }
  namespace detail = kvq::search_tables_detail;
  std::vector<std::uint16_t> tables(4 * kvq::kLookupEntries);
  const std::span<std::uint16_t> all(tables);
  detail::BuildLeastStep<4>(all.subspan(0 * kvq::kLookupEntries, kvq::kLookupEntries));
  detail::BuildLeastStep<16>(all.subspan(1 * kvq::kLookupEntries, kvq::kLookupEntries));
  detail::BuildTwoStepBound<4>(all.subspan(2 * kvq::kLookupEntries, kvq::kLookupEntries));
  detail::BuildTwoStepBound<16>(all.subspan(3 * kvq::kLookupEntries, kvq::kLookupEntries));
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const std::size_t written = std::fwrite(tables.data(), sizeof(std::uint16_t), tables.size(), out);
  if (std::fclose(out) != 0 || written != tables.size()) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
