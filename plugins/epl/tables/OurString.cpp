/*
 * Makes and frees the counted blocks that OurString copies share; assign overwrites block_ without
 * releasing it, so it is for strings that hold none yet.
 */
#include "OurString.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace com::veloq::SQLite {

void OurString::assign(const char* text, size_t length) {
  if (text == nullptr || length == 0) return;
  // The count's 8 bytes, the text and its terminator.
  void* memory = malloc(length + 9);
  if (memory == nullptr) throw std::bad_alloc();
  block_ = static_cast<Block*>(memory);
  new (&block_->count) std::atomic<int64_t>(1);
  memcpy(block_->text, text, length);
  block_->text[length] = '\0';
}

void OurString::release() noexcept {
  // fetch_sub answers the count before the decrease, so 1 marks the last holder.
  if (block_ != nullptr && block_->count.fetch_sub(1, std::memory_order_acq_rel) == 1) free(block_);
  block_ = nullptr;
}

}  // namespace com::veloq::SQLite
