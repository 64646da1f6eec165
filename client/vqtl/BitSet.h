// vqtl::BitSet: a resizable set of bits, numbered from 0, stored in 32-bit
// words.
//
// Bit i is bit (i mod 32) of word i / 32, bit 0 being the least significant,
// so a set can be filled from and compared with plain word arrays. Bits at
// and above size() in the last word are always 0. Binary operators on sets
// of different sizes give a set of the larger size, the bits missing from
// the shorter operand counting as 0.
//
// A set of up to 64 bits keeps its words in the object itself; a larger one
// allocates them (most sets are a routine's parameters, a handful of bits,
// and a type declares a dozen routines with three sets each).
//
// Exhausted memory ends the process through vq_outOfMemory(); so does a set
// that would need more bits than a 32-bit size counts.
//
// Thread safety: none; the owner locks around a set shared between threads.
// Distinct sets may be used by distinct threads.
#ifndef VQCLIENT_VQTL_BITSET_H
#define VQCLIENT_VQTL_BITSET_H

#include <cstdint>
#include <iosfwd>

namespace vqtl {

class BitSet {
 public:
  // size bits, all 0; then populateFrom(words).
  explicit BitSet(unsigned size = 0, const unsigned* words = nullptr);
  BitSet(const BitSet& other);
  BitSet& operator=(const BitSet& other);
  ~BitSet();

  // Sets every bit i below size() to bit (i mod 32) of words[i / 32].
  // Nothing when words is null or size() is 0. words must hold
  // (size() + 31) / 32 words.
  void populateFrom(const unsigned* words);

  // Sets or clears bit i, first growing the set to i + 1 bits when i is not
  // below size().
  void set(unsigned i, bool value);
  // Bit i; i must be below size() (not checked).
  bool get(unsigned i) const { return (data()[i / 32] >> (i % 32)) & 1u; }
  // Sets or clears every bit below size().
  void setAll(bool value);

  unsigned size() const { return size_; }
  // Resizes to n bits, keeping the bits below both sizes; new bits are 0.
  void size(unsigned n);

  BitSet operator&(const BitSet& other) const;
  BitSet operator|(const BitSet& other) const;
  // Every bit below size() inverted.
  BitSet operator!() const;
  // Grows this set to the larger size, then ors other in.
  BitSet& operator|=(const BitSet& other);

  // Writes each bit as '1' or '0' from bit 0 up, with '|' after every bit
  // whose index is 31 mod 32. An empty set writes nothing.
  void print(std::ostream& out) const;

 private:
  // Clears the bits at and above size_ in the last word.
  void clearTail();

  uint32_t size_ = 0;
  uint32_t wordCount_ = 0;
  // wordCount_ words; null when wordCount_ is 0.
  // Words kept in the object itself.
  static constexpr uint32_t kInlineWords = 2;

  uint32_t* data() { return wordCount_ <= kInlineWords ? storage_.inline_ : storage_.words; }
  const uint32_t* data() const { return wordCount_ <= kInlineWords ? storage_.inline_ : storage_.words; }
  // Takes count words (zeroed) in place of the present ones, keeping as
  // many of the old ones as both hold.
  void resizeWords(uint32_t count);

  union Storage {
    uint32_t* words;
    uint32_t inline_[kInlineWords];
  } storage_ = {nullptr};
};

}  // namespace vqtl

#endif
