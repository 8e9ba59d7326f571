#include "common/mapped_pages.h"

#include <sys/mman.h>

namespace kvq {

namespace {

#ifdef MAP_POPULATE
constexpr int kPopulate = MAP_POPULATE;
#else
constexpr int kPopulate = 0;  // then the pages are mapped as they are touched
#endif

}  // namespace

MappedPages::MappedPages(std::size_t bytes) : bytes_(bytes) {
  void* pages = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | kPopulate, -1, 0);
  if (pages == MAP_FAILED) throw std::bad_alloc();
  data_ = pages;
}

MappedPages::~MappedPages() { ::munmap(data_, bytes_); }

}  // namespace kvq
