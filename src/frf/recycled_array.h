// An array for reading files that goes back to a small cache of its thread
// when it is released, so that a run of many small files takes its buffers
// from the system once, not once per file (a fresh block of memory costs a
// page fault for every page written):
//
//   recycled_array<char> buffer(1 << 20);   // from the cache when one is large enough
//   read(fd, buffer.get(), buffer.size());
//
// The contents are not cleared, new or recycled. A thread keeps at most
// kKept arrays of each type, of at most kLargest elements each.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <utility>

namespace qv::frf {

template <class T>
class recycled_array {
 public:
  static constexpr std::size_t kKept = 4;
  static constexpr std::size_t kLargest = (std::size_t(4) << 20) / sizeof(T);

  recycled_array() = default;
  explicit recycled_array(std::size_t n) {
    for (entry& e : cache()) {
      if (e.data && e.size >= n) {
        data_ = std::move(e.data);
        size_ = e.size;
        return;
      }
    }
    data_ = std::make_unique_for_overwrite<T[]>(n);
    size_ = n;
  }
  ~recycled_array() { release(); }
  recycled_array(recycled_array&& other) noexcept
      : data_(std::move(other.data_)), size_(std::exchange(other.size_, 0)) {}
  recycled_array& operator=(recycled_array&& other) noexcept {
    if (this != &other) {
      release();
      data_ = std::move(other.data_);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }

  T* get() const { return data_.get(); }
  std::size_t size() const { return size_; }  // at least the size asked for

 private:
  struct entry {
    std::unique_ptr<T[]> data;
    std::size_t size = 0;
  };
  static std::array<entry, kKept>& cache() {
    thread_local std::array<entry, kKept> kept;
    return kept;
  }
  void release() noexcept {
    if (!data_ || size_ > kLargest) return;
    for (entry& e : cache()) {
      if (!e.data) {
        e.data = std::move(data_);
        e.size = size_;
        return;
      }
    }
  }

  std::unique_ptr<T[]> data_;
  std::size_t size_ = 0;
};

}  // namespace qv::frf
