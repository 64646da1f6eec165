// Non-owning references to text and bytes, for binding values to statements
// and for reading them from result rows without copying. A reference never
// owns what it points at; the caller keeps it alive for as long as SQLite may
// read it (see Statement::bind).
//
// Thread safety: plain values.
#ifndef VQCLIENT_SQLITE_VALUEREF_H
#define VQCLIENT_SQLITE_VALUEREF_H

#include <cstdint>
#include <cstring>
#include <string>

namespace com::veloq::SQLite {

// UTF-8 text of length bytes; need not be terminated. A null text stands for
// SQL NULL. Lengths beyond 32 bits are held as UINT32_MAX, which binding
// refuses as too big rather than cutting the text short.
struct StringRef {
  StringRef(const char* text, uint32_t length) : text(text), length(length) {}
  // A terminated text (null for SQL NULL).
  explicit StringRef(const char* text) : text(text), length(text ? saturate(strlen(text)) : 0) {}
  explicit StringRef(const std::string& text) : text(text.data()), length(saturate(text.size())) {}

  // This reference; throws std::runtime_error "Unexpected null value in
  // database" when the text is null. For readers of columns that must not be
  // NULL.
  const StringRef& nonNull() const;

  const char* text;
  uint32_t length;

 private:
  static uint32_t saturate(size_t n) { return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n); }
};

// UTF-16 text (native byte order) of length code units; need not be terminated.
struct WStringRef {
  WStringRef(const char16_t* text, uint32_t length) : text(text), length(length) {}

  const char16_t* text;
  uint32_t length;
};

// length bytes at data.
struct BlobRef {
  BlobRef(const void* data, uint32_t length) : data(data), length(length) {}

  const void* data;
  uint32_t length;
};

}  // namespace com::veloq::SQLite

#endif
