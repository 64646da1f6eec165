// Character-set conversion at the HTTP transport's edges: request header
// texts arrive in ISO-8859-1 and travel on in UTF-8; response header texts
// and static files' content-type parameters leave in ISO-8859-1; charset
// names from Content-Type headers are compared in one canonical form.
//
// convertBetweenCharsets converts text (up to its first NUL) from charset
// from to charset to into a NUL-terminated block of capacity bytes, which
// the caller releases with free; the block is never grown, so the caller
// sizes it for the output and its terminator. Ill-formed input and
// characters the target cannot hold become substitution characters without
// an error. An unknown charset name or an output larger than capacity
// throws std::runtime_error "Could not convert argument from <from> to
// <to>", the block released first.
//
// normaliseCharset lower-cases name (classic locale) and maps "utf8" to
// "utf-8"; no other alias is mapped.
//
// Thread safety: no state; any number of threads at once.
#ifndef VQ_WEBGATE_CHARSETS_H
#define VQ_WEBGATE_CHARSETS_H

#include <cstddef>
#include <memory>
#include <string>

namespace com::tarnwell::connectivity10_11_1::plugins {

// A block from convertBetweenCharsets, released with free.
struct FreeDeleter {
  void operator()(char* block) const noexcept;
};
using CharBlock = std::unique_ptr<char, FreeDeleter>;

CharBlock convertBetweenCharsets(const std::string& text, const std::string& from, const std::string& to,
                                 size_t capacity);
// From UTF-8 to ISO-8859-1, which never needs more bytes than the input.
CharBlock convertToISO88591(const std::string& text);
// From ISO-8859-1 to UTF-8 (at most two bytes per input byte).
CharBlock convertFromISO88591(const std::string& text);
// True when convertFromISO88591 would return text unchanged (no byte 0x80
// or above, no NUL, where a conversion ends): the conversion, which looks
// up and opens converters each time, can be skipped.
bool unchangedFromISO88591(const std::string& text);

std::string normaliseCharset(const std::string& name);

}  // namespace com::tarnwell::connectivity10_11_1::plugins

#endif
