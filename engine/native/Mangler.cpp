#include "native/Mangler.h"

namespace com::veloq {

namespace {

// In this order of passes: "_" first, so that only underscores of the
// original text are escaped.
constexpr char kEscaped[] = {'_', ':', ' ', ',', '(', ')', '<', '>', '[', ']'};

void escapeAll(std::string& text, char c) {
  static const char kHex[] = "0123456789ABCDEF";
  const unsigned char code = static_cast<unsigned char>(c);
  const std::string replacement = {'_', kHex[code >> 4], kHex[code & 0xF], '_'};
  for (std::string::size_type at = text.find(c); at != std::string::npos; at = text.find(c, at)) {
    text.replace(at, 1, replacement);
    at += replacement.size();
  }
}

}  // namespace

std::string Mangler::mangle(std::string_view text, unsigned index, bool escape) {
  if (!escape) return std::string(text);
  std::string escaped(text);
  for (char c : kEscaped) escapeAll(escaped, c);
  return prefixes[index < 3 ? index : 0] + escaped;
}

}  // namespace com::veloq
