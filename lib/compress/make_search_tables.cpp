// Writes the fast search's lookup tables (search_tables.h) to one file, in
// the order search_tables.h reads them: the two-step bounds of the 4-code
// and of the 16-code quantizer (16 bits an entry), then their least-step
// distances (8 bits an entry).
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
  std::vector<std::uint16_t> bounds(2 * kvq::kLookupEntries);
  const std::span<std::uint16_t> two(bounds);
  detail::BuildTwoStepBound<4>(two.subspan(0, kvq::kLookupEntries));
  detail::BuildTwoStepBound<16>(two.subspan(kvq::kLookupEntries, kvq::kLookupEntries));
  std::vector<std::uint8_t> distances(2 * kvq::kLookupEntries);
  const std::span<std::uint8_t> least(distances);
  detail::BuildLeastStep<4>(least.subspan(0, kvq::kLookupEntries));
  detail::BuildLeastStep<16>(least.subspan(kvq::kLookupEntries, kvq::kLookupEntries));
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const bool written =
      std::fwrite(bounds.data(), sizeof(std::uint16_t), bounds.size(), out) == bounds.size() &&
      std::fwrite(distances.data(), 1, distances.size(), out) == distances.size();
  if (std::fclose(out) != 0 || !written) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
