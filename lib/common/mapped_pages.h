// Memory whose pages are all mapped when it is taken, by one system call:
// touching a fresh page otherwise traps into the system once per 4 KB
// (about 360 times for the compressor's memos), and workers first writing
// pages of the same region at once wait on each other there.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>

namespace kvq {

class MappedPages {
 public:
  // Zero-filled, mapped; throws std::bad_alloc when the system refuses.
  explicit MappedPages(std::size_t bytes);
  MappedPages(const MappedPages&) = delete;
  MappedPages& operator=(const MappedPages&) = delete;
  ~MappedPages();

  void* data() const { return data_; }

 private:
  void* data_ = nullptr;
  std::size_t bytes_ = 0;
};

// `count` value-initialized objects in such memory. They are never destroyed
// one by one, only given back with the memory.
template <typename T>
class MappedArray {
  static_assert(std::is_trivially_destructible_v<T>);

 public:
  explicit MappedArray(std::size_t count) : pages_(sizeof(T) * count) {
    items_ = static_cast<T*>(pages_.data());
    for (std::size_t i = 0; i < count; ++i) std::construct_at(items_ + i);
  }
  T& operator[](std::size_t i) { return items_[i]; }

 private:
  MappedPages pages_;
  T* items_ = nullptr;
};

}  // namespace kvq
