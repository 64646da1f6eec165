// vqtl::BitSet.
#include "vqtl/BitSet.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <ostream>

#include "vqcommon/vq_memory.h"

namespace vqtl {

static_assert(sizeof(unsigned) == sizeof(uint32_t), "bit set words are unsigned ints");

namespace {

// Computed in 64 bits: size + 31 overflows 32 bits for the largest sizes.
uint32_t wordsFor(uint32_t size) { return static_cast<uint32_t>((uint64_t{size} + 31) / 32); }

// n zeroed words; null for 0.
uint32_t* newWords(uint32_t n) {
  if (n == 0) return nullptr;
  uint32_t* words = new (std::nothrow) uint32_t[n]();
  if (words == nullptr) vq_outOfMemory();
  return words;
}

uint32_t* copyWords(const uint32_t* words, uint32_t n) {
  uint32_t* copy = newWords(n);
  if (n > 0) memcpy(copy, words, n * sizeof(uint32_t));
  return copy;
}

}  // namespace

BitSet::BitSet(unsigned size, const unsigned* words)
    : size_(size), wordCount_(wordsFor(size)), words_(newWords(wordCount_)) {
  populateFrom(words);
}

BitSet::BitSet(const BitSet& other)
    : size_(other.size_), wordCount_(other.wordCount_), words_(copyWords(other.words_, other.wordCount_)) {}

BitSet& BitSet::operator=(const BitSet& other) {
  if (this == &other) return *this;
  uint32_t* copy = copyWords(other.words_, other.wordCount_);
  delete[] words_;
  words_ = copy;
  size_ = other.size_;
  wordCount_ = other.wordCount_;
  return *this;
}

BitSet::~BitSet() { delete[] words_; }

void BitSet::clearTail() {
  if (size_ % 32 != 0) words_[wordCount_ - 1] &= (uint32_t{1} << (size_ % 32)) - 1;
}

void BitSet::populateFrom(const unsigned* words) {
  if (words == nullptr || size_ == 0) return;
  memcpy(words_, words, wordCount_ * sizeof(uint32_t));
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
    words_[i / 32] |= mask;
  } else {
    words_[i / 32] &= ~mask;
  }
}

void BitSet::setAll(bool value) {
  if (wordCount_ == 0) return;
  memset(words_, value ? 0xFF : 0, wordCount_ * sizeof(uint32_t));
  clearTail();
}

void BitSet::size(unsigned n) {
  if (n == size_) return;
  uint32_t count = wordsFor(n);
  uint32_t* fresh = newWords(count);
  if (count > 0 && wordCount_ > 0) memcpy(fresh, words_, std::min(count, wordCount_) * sizeof(uint32_t));
  delete[] words_;
  words_ = fresh;
  size_ = n;
  wordCount_ = count;
  clearTail();
}

BitSet BitSet::operator&(const BitSet& other) const {
  BitSet result(std::max(size_, other.size_));
  uint32_t common = std::min(wordCount_, other.wordCount_);
  for (uint32_t w = 0; w < common; ++w) result.words_[w] = words_[w] & other.words_[w];
  return result;
}

BitSet BitSet::operator|(const BitSet& other) const {
  const BitSet& larger = size_ >= other.size_ ? *this : other;
  const BitSet& smaller = size_ >= other.size_ ? other : *this;
  BitSet result(larger);
  for (uint32_t w = 0; w < smaller.wordCount_; ++w) result.words_[w] |= smaller.words_[w];
  return result;
}

BitSet BitSet::operator!() const {
  BitSet result(*this);
  for (uint32_t w = 0; w < wordCount_; ++w) result.words_[w] = ~words_[w];
  result.clearTail();
  return result;
}

BitSet& BitSet::operator|=(const BitSet& other) {
  if (other.size_ > size_) size(other.size_);
  for (uint32_t w = 0; w < other.wordCount_; ++w) words_[w] |= other.words_[w];
  return *this;
}

void BitSet::print(std::ostream& out) const {
  for (uint32_t i = 0; i < size_; ++i) {
    out << (get(i) ? '1' : '0');
    if (i % 32 == 31) out << '|';
  }
}

}  // namespace vqtl
