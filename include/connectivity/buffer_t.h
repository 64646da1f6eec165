// buffer_t: a block of raw bytes in the connectivity data model (binary
// payloads that are not text). One pointer to a buffer block; null is an
// empty buffer. Layout-identical to the buffer payload of a value.
//
// Thread safety: one thread at a time; hand it over whole or as a copy.
#ifndef CONNECTIVITY_BUFFER_T_H
#define CONNECTIVITY_BUFFER_T_H

#include <cstddef>
#include <cstring>

#include "connectivity/data_t.h"

namespace com::tarnwell::connectivity10_11_1 {

class buffer_t {
 public:
  buffer_t() noexcept : b_(nullptr) {}
  // length bytes, not initialised.
  explicit buffer_t(size_t length) : b_(trw_allocate_buffer(length)) {}
  // A copy of length bytes at bytes.
  buffer_t(const void* bytes, size_t length) : b_(trw_allocate_buffer(length)) {
    if (length != 0) std::memcpy(b_->bytes, bytes, length);
  }
  // Takes over block.
  explicit buffer_t(trw_underlying_buffer_t* block) noexcept : b_(block) {}
  buffer_t(buffer_t&& other) noexcept : b_(other.b_) { other.b_ = nullptr; }
  buffer_t& operator=(buffer_t&& other) noexcept {
    if (this != &other) {
      trw_free_buffer(b_);
      b_ = other.b_;
      other.b_ = nullptr;
    }
    return *this;
  }
  buffer_t(const buffer_t&) = delete;
  buffer_t& operator=(const buffer_t&) = delete;
  ~buffer_t() { trw_free_buffer(b_); }

  buffer_t copy() const { return buffer_t(trw_copy_buffer(b_)); }

  size_t size() const noexcept { return b_ == nullptr ? 0 : b_->length; }
  // Null for a buffer without block.
  unsigned char* data() noexcept { return b_ == nullptr ? nullptr : b_->bytes; }
  const unsigned char* data() const noexcept { return b_ == nullptr ? nullptr : b_->bytes; }

  const trw_underlying_buffer_t* raw() const noexcept { return b_; }
  trw_underlying_buffer_t* release() noexcept {
    trw_underlying_buffer_t* b = b_;
    b_ = nullptr;
    return b;
  }

 private:
  trw_underlying_buffer_t* b_;
};

inline data_t::data_t(buffer_t&& buffer) noexcept : d_{} {
  set(trw_buffer);
  d_.payload.buffer = buffer.release();
}

}  // namespace com::tarnwell::connectivity10_11_1

#endif
