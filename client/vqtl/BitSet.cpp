// vqtl::BitSet.
#include "vqtl/BitSet.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <ostream>

#include "vqcommon/vq_memory.h"

namespace vqtl {

// populateFrom copies the caller's unsigned words with memcpy, which needs both types to have one
// size.
static_assert(sizeof(unsigned) == sizeof(uint32_t), "bit set words are unsigned ints");

namespace {

// Computed in 64 bits: size + 31 overflows 32 bits for the largest sizes.
uint32_t wordsFor(uint32_t size) { return static_cast<uint32_t>((uint64_t{size} + 31) / 32); }

// n zeroed words.
uint32_t* newWords(uint32_t n) {
  // The parentheses zero the words, and nothrow turns failure into a null that the next line
  // handles.
  uint32_t* words = new (std::nothrow) uint32_t[n]();
  if (words == nullptr) vq_outOfMemory();
  return words;
}

}  // namespace

void BitSet::resizeWords(uint32_t count) {
  // The inline words and the heap pointer share a union, so old words pass through this buffer
  // before storage_ is overwritten. Going from 70 to 40 bits copies two of three words here, then
  // into the object.
  uint32_t kept[kInlineWords] = {};
  const uint32_t* old = data();
  const uint32_t keep = std::min(count, wordCount_);
  uint32_t* heap = wordCount_ > kInlineWords ? storage_.words : nullptr;
  if (count > kInlineWords) {
    uint32_t* fresh = newWords(count);
    if (keep > 0) memcpy(fresh, old, keep * sizeof(uint32_t));
    storage_.words = fresh;
  } else {
    if (keep > 0) memcpy(kept, old, keep * sizeof(uint32_t));
    memcpy(storage_.inline_, kept, sizeof kept);
  }
  // Freed after the copying, since old may point into it; null if the words were inline.
  // wordCount_ changes last because data() chooses the storage by it.
  delete[] heap;
  wordCount_ = count;
}

BitSet::BitSet(unsigned size, const unsigned* words) : size_(size) {
  resizeWords(wordsFor(size));
  populateFrom(words);
}

BitSet::BitSet(const BitSet& other) : size_(other.size_) {
  resizeWords(other.wordCount_);
  if (wordCount_ > 0) memcpy(data(), other.data(), wordCount_ * sizeof(uint32_t));
}

BitSet& BitSet::operator=(const BitSet& other) {
  if (this == &other) return *this;
  if (wordCount_ != other.wordCount_) resizeWords(other.wordCount_);
  if (wordCount_ > 0) memcpy(data(), other.data(), wordCount_ * sizeof(uint32_t));
  size_ = other.size_;
  return *this;
}

BitSet::~BitSet() {
  if (wordCount_ > kInlineWords) delete[] storage_.words;
}

void BitSet::clearTail() {
  // For 40 bits, 40 % 32 is 8, so the last word is masked with 0xFF. A size divisible by 32 has no
  // tail, and size 0 has no word to touch.
  if (size_ % 32 != 0) data()[wordCount_ - 1] &= (uint32_t{1} << (size_ % 32)) - 1;
}

void BitSet::populateFrom(const unsigned* words) {
  if (words == nullptr || size_ == 0) return;
  memcpy(data(), words, wordCount_ * sizeof(uint32_t));
  clearTail();
}

void BitSet::set(unsigned i, bool value) {
  if (i >= size_) {
    // A set holding bit UINT32_MAX would need 2^32 bits.
    if (i == UINT32_MAX) vq_outOfMemory();
    size(i + 1);
  }
  uint32_t mask = uint32_t{1} << (i % 32);
  if (value) {
    data()[i / 32] |= mask;
  } else {
    data()[i / 32] &= ~mask;
  }
}

void BitSet::setAll(bool value) {
  if (wordCount_ == 0) return;
  memset(data(), value ? 0xFF : 0, wordCount_ * sizeof(uint32_t));
  clearTail();
}

void BitSet::size(unsigned n) {
  if (n == size_) return;
  resizeWords(wordsFor(n));
  size_ = n;
  // Shrinking from 40 to 35 bits keeps both words, so bits 35 to 39 must be cleared here or they
  // would reappear when the set grows.
  clearTail();
}

BitSet BitSet::operator&(const BitSet& other) const {
  BitSet result(std::max(size_, other.size_));
  // Words beyond the shorter set stay 0, as the constructor left them.
  uint32_t common = std::min(wordCount_, other.wordCount_);
  for (uint32_t w = 0; w < common; ++w) result.data()[w] = data()[w] & other.data()[w];
  return result;
}

BitSet BitSet::operator|(const BitSet& other) const {
  const BitSet& larger = size_ >= other.size_ ? *this : other;
  const BitSet& smaller = size_ >= other.size_ ? other : *this;
  // Copying the larger set already brings in the words that the smaller one lacks.
  BitSet result(larger);
  for (uint32_t w = 0; w < smaller.wordCount_; ++w) result.data()[w] |= smaller.data()[w];
  return result;
}

BitSet BitSet::operator!() const {
  BitSet result(*this);
  for (uint32_t w = 0; w < wordCount_; ++w) result.data()[w] = ~data()[w];
  // Inverting also set the unused bits of the last word.
  result.clearTail();
  return result;
}

BitSet& BitSet::operator|=(const BitSet& other) {
  if (other.size_ > size_) size(other.size_);
  // After the growth above, this set has at least as many words as other.
  for (uint32_t w = 0; w < other.wordCount_; ++w) data()[w] |= other.data()[w];
  return *this;
}

void BitSet::print(std::ostream& out) const {
  for (uint32_t i = 0; i < size_; ++i) {
    out << (get(i) ? '1' : '0');
    // A 40-bit set prints 32 digits, a bar and 8 digits; a 32-bit set ends with the bar.
    if (i % 32 == 31) out << '|';
  }
}

}  // namespace vqtl
