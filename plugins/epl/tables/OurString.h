// OurString: the string value of a row field. One pointer to a shared,
// immutable block (an atomic 64-bit count followed by the NUL-terminated
// text), null for the empty string, so a row slot holding a string stays 8
// bytes and copying a row shares its texts.
//
// Thread safety: copies may be made and released on any thread; the text
// never changes.
#ifndef PLUGINS_EPL_TABLES_OURSTRING_H
#define PLUGINS_EPL_TABLES_OURSTRING_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace com::veloq::SQLite {

class OurString {
 public:
  OurString() = default;
  // A null or empty text makes the empty string.
  explicit OurString(const char* text) { assign(text, text == nullptr ? 0 : strlen(text)); }
  // The first length bytes of text; length 0 makes the empty string.
  OurString(const char* text, size_t length) { assign(text, length); }
  OurString(const OurString& other) noexcept : block_(other.block_) { acquire(); }
  OurString& operator=(const OurString& other) noexcept {
    OurString(other).swap(*this);
    return *this;
  }
  OurString& operator=(const char* text) {
    OurString(text).swap(*this);
    return *this;
  }
  ~OurString() { release(); }

  // The text; "" for the empty string.
  const char* c_str() const { return block_ == nullptr ? "" : block_->text; }
  bool empty() const { return block_ == nullptr; }
  void swap(OurString& other) noexcept {
    Block* mine = block_;
    block_ = other.block_;
    other.block_ = mine;
  }

 private:
  struct Block {
    std::atomic<int64_t> count;
    char text[1];
  };

  void assign(const char* text, size_t length);
  void acquire() noexcept {
    if (block_ != nullptr) block_->count.fetch_add(1, std::memory_order_relaxed);
  }
  void release() noexcept;

  Block* block_ = nullptr;
};

static_assert(sizeof(OurString) == 8, "a string field is one 8-byte slot");

}  // namespace com::veloq::SQLite

#endif
