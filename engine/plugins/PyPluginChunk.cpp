// Python objects as chunks (see PyPluginChunk.h).
#include "plugins/PyPluginChunk.h"

#include <cstdlib>
#include <new>

namespace com::veloq::zavuvivivu {

PyPluginChunk::~PyPluginChunk() = default;

// The caller owns the returned chunk. Unlike the copier below, a failed allocation here throws.
VQ_Chunk* PyPluginChunk::copy(const VQ_Context&) const { return new PyPluginChunk(value_); }

}  // namespace com::veloq::zavuvivivu

namespace com::tarnwell::connectivity10_11_1 {

template <>
void* custom_t<com::veloq::zavuvivivu::PyPluginChunk>::copier(void* object) {
  // Null in gives null out, so the abort below is reached only when an allocation fails.
  if (object == nullptr) return nullptr;
  auto* copy = new (std::nothrow)
      com::veloq::zavuvivivu::PyPluginChunk(static_cast<const com::veloq::zavuvivivu::PyPluginChunk*>(object)->value());
  if (copy == nullptr) std::abort();
  // Ownership passes to the caller.
  return copy;
}

}  // namespace com::tarnwell::connectivity10_11_1
