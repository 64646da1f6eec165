// The string blocks of the connectivity data model: counted, hash-caching,
// allocated from the process allocator.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "DataPools.h"
#include "InternStrings.h"
#include "connectivity/hashes.h"
#include "connectivity/trw_data.h"
#include "vqcommon/vq_memory.h"

namespace {

// Callers hold the address of text rather than of the block, so block_of finds count and hash by
// stepping back these 16 bytes.
constexpr size_t kHeader = offsetof(trw_underlying_string_t, text);
static_assert(kHeader == 16);

trw_underlying_string_t* block_of(const char* text) {
  return reinterpret_cast<trw_underlying_string_t*>(const_cast<char*>(text) - kHeader);
}

uint64_t compute_hash(const char* text) {
  using namespace com::tarnwell::connectivity10_11_1;
  // The length comes from the terminating NUL, so equal texts hash alike whichever block holds
  // them.
  return hashes::murmur_hash64a(text, std::strlen(text), hashes::kSeed);
}

}  // namespace

extern "C" {

trw_underlying_string_t* internal_create_string_struct(const char* bytes, bool computeHash, size_t length) {
  // The text ends at its first NUL for every purpose, so a length that runs
  // past it (a caller's mistake) copies no further than the NUL.
  length = strnlen(bytes, length);
  // Keeps kHeader + length + 1 below from wrapping round to a small allocation.
  if (length > SIZE_MAX - kHeader - 1) vq_outOfMemory();
  auto* block = static_cast<trw_underlying_string_t*>(
      com::tarnwell::connectivity10_11_1::pools::process_alloc(kHeader + length + 1));
  // The single count belongs to the caller. A hash of 0 means not computed yet, which
  // trw_hash_string tests for.
  block->count = 1;
  block->hash = 0;
  std::memcpy(block->text, bytes, length);
  block->text[length] = '\0';
  if (computeHash) block->hash = compute_hash(block->text);
  return block;
}

trw_underlying_string_t* create_string_struct(const char* text, bool computeHash, size_t length) {
  // SIZE_MAX stands for the whole text. The intern lookup sees no length, so a partial copy, such
  // as 2 bytes of "abc", must skip it or it could get the block for "abc".
  if (length == SIZE_MAX) {
    if (trw_underlying_string_t* interned = internStrings.find(text)) {
      // Balances the caller's later trw_free_string. computeHash is not looked at here, as
      // trw_hash_string fills in a missing hash on demand.
      __atomic_add_fetch(&interned->count, 1, __ATOMIC_RELAXED);
      return interned;
    }
  }
  return internal_create_string_struct(text, computeHash, length);
}

const char* trw_copy_string(const char* text) { return create_string_struct(text, false, SIZE_MAX)->text; }

const char* trw_copy_partial_string(const char* text, size_t length) {
  return create_string_struct(text, false, length)->text;
}

const char* trw_internal_copy_string(const char* text) {
  // The text must be the start of a block's text; for other pointers this would change unrelated
  // memory.
  __atomic_add_fetch(&block_of(text)->count, 1, __ATOMIC_RELAXED);
  return text;
}

void trw_free_string(const char* text) {
  if (text == nullptr) return;
  trw_underlying_string_t* block = block_of(text);
  // Release and acquire order other threads' earlier use of the block before the free by whichever
  // thread drops the last count.
  if (__atomic_sub_fetch(&block->count, 1, __ATOMIC_ACQ_REL) == 0) {
    com::tarnwell::connectivity10_11_1::pools::process_free(block);
  }
}

uint64_t trw_hash_string(const char* text) {
  trw_underlying_string_t* block = block_of(text);
  uint64_t hash = __atomic_load_n(&block->hash, __ATOMIC_RELAXED);
  // A text whose real hash is 0 is simply hashed again on each call. Threads that race here store
  // the same value.
  if (hash != 0) return hash;
  hash = compute_hash(text);
  __atomic_store_n(&block->hash, hash, __ATOMIC_RELAXED);
  return hash;
}

}  // extern "C"
