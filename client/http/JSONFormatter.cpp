// The JSON writer: compact text built in one pooled buffer.
#include "http/JSONFormatter.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace com::veloq {

namespace {

// For each byte: 0 to copy it, else the letter after the backslash ('u' for
// the \u00xx form).
struct EscapeTable {
  char code[256] = {};
  constexpr EscapeTable() {
    for (int c = 0; c < 0x20; ++c) code[c] = 'u';
    // DEL and the bytes from 0x80 up keep code 0, so UTF-8 sequences pass through unchanged.
    code[0x7F] = 0;
    // The short forms must follow the loop, since they overwrite the 'u' it gave these control
    // characters.
    code['\b'] = 'b';
    code['\t'] = 't';
    code['\n'] = 'n';
    code['\f'] = 'f';
    code['\r'] = 'r';
    code['"'] = '"';
    code['\\'] = '\\';
    code['/'] = '/';
  }
};

constexpr EscapeTable kEscape;

}  // namespace

// Writes what precedes an opening bracket. noComma_ is true while the next item is the first of
// its container; open_ holds one flag per open container, true for a list. A key is written only
// inside a map: at the root and in a list the name is dropped, and in a map a null name becomes
// the key "".
void JSONFormatter::startContainer(const char* name) {
  if (!noComma_) out_ << ',';
  noComma_ = true;
  if (!open_.empty() && !open_.back()) {
    const char* key = name != nullptr ? name : "";
    writeQuoted(key, strlen(key));
    out_ << ':';
  }
}

void JSONFormatter::startContainer(const char* name, bool list, char open) {
  startContainer(name);
  // Pushed only after the key is written, because the key depends on the parent's kind. In a map
  // that already has a member, startList("l") adds ,"l":[ to the text.
  open_.push_back(list);
  out_ << open;
}

void JSONFormatter::startMap(const char* name) { startContainer(name, false, '{'); }

void JSONFormatter::startList(const char* name) { startContainer(name, true, '['); }

// Callers must pair start and end calls themselves, as only an empty stack is detected.
void JSONFormatter::endContainer(char close, const char* failure) {
  if (open_.empty()) throw JSONFormatterException(failure);
  // The closed container is now an item of its parent, so even an empty one is followed by a comma
  // before the next item.
  noComma_ = false;
  open_.pop_back();
  out_ << close;
}

void JSONFormatter::endMap() { endContainer('}', "JSON formatter error in endMap"); }

void JSONFormatter::endList() { endContainer(']', "JSON formatter error in endList"); }

void JSONFormatter::appendProperty(const char* name, const char* value) {
  if (value == nullptr) throw JSONFormatterException("JSON formatter error in appendProperty");
  property(name, value, strlen(value), true);
}

void JSONFormatter::appendProperty(const char* name, bool value) {
  property(name, value ? "true" : "false", value ? 4 : 5, false);
}

void JSONFormatter::appendProperty(const char* name, long value) {
  // The longest 64-bit value, -9223372036854775808, takes 20 characters. to_chars adds no
  // terminator, so the length comes from the end pointer.
  char text[24];
  auto end = std::to_chars(text, text + sizeof text, value).ptr;
  property(name, text, static_cast<size_t>(end - text), false);
}

void JSONFormatter::appendProperty(const char* name, unsigned long value) {
  char text[24];
  auto end = std::to_chars(text, text + sizeof text, value).ptr;
  property(name, text, static_cast<size_t>(end - text), false);
}

void JSONFormatter::appendProperty(const char* name, double value, int precision) {
  // JSON has no number form for NaN or the infinities, so they are written as quoted strings.
  if (std::isnan(value)) return property(name, "NaN", 3, true);
  if (std::isinf(value)) return value < 0 ? property(name, "-INFINITY", 9, true) : property(name, "INFINITY", 8, true);
  char text[64];
  if (precision < 0) precision = 6;  // as printf takes a negative precision
  auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, precision);
  // Fixed notation can outgrow the array: 1e300 with precision 6 needs 308 characters. Then
  // to_chars reports an error and the value is formatted again below, after measuring its length.
  if (result.ec == std::errc()) return property(name, text, static_cast<size_t>(result.ptr - text), false);
  // Large values or many decimals.
  int length = snprintf(nullptr, 0, "%.*f", precision, value);
  std::string longer(static_cast<size_t>(length), '\0');
  // The extra byte is the terminator, which lands on the string's own closing null.
  snprintf(longer.data(), longer.size() + 1, "%.*f", precision, value);
  property(name, longer.data(), longer.size(), false);
}

// The pointer leads into the formatter's own buffer, so copy the text before writing more or
// destroying the formatter.
const char* JSONFormatter::getString() {
  if (!open_.empty()) throw JSONFormatterException("JSON formatter error in getString");
  out_.terminate();
  return out_.data;
}

// Writes one item. In a list, the name "a" with the text x gives {"a":"x"}, while an empty name
// gives the bare "x"; in a map, an empty name is still written as a key. With no container open it
// throws, so a single value cannot be the whole document.
void JSONFormatter::property(const char* name, const char* value, size_t length, bool quoted) {
  if (name == nullptr || open_.empty()) throw JSONFormatterException("JSON formatter error in appendProperty");
  if (!noComma_) out_ << ',';
  bool inList = open_.back();
  bool named = *name != '\0';
  if (inList && named) out_ << '{';
  if (!inList || named) {
    writeQuoted(name, strlen(name));
    out_ << ':';
  }
  if (quoted) {
    writeQuoted(value, length);
  } else {
    // The sum is widened to 64 bits so that it cannot wrap before reserve sees it.
    out_.reserve(static_cast<uint64_t>(out_.size) + length);
    memcpy(out_.data + out_.size, value, length);
    out_.size += static_cast<uint32_t>(length);
  }
  if (inList && named) out_ << '}';
  noComma_ = false;
}

void JSONFormatter::writeQuoted(const char* text, size_t length) {
  // Room for the worst case, every byte as \u00xx, and the quotes.
  out_.reserve(static_cast<uint64_t>(out_.size) + 6 * static_cast<uint64_t>(length) + 2);
  // Taken after reserve, which may move the data; nothing below reserves again, so p stays valid.
  // For the three bytes a"b, 20 bytes are reserved and 6 written.
  char* p = out_.data + out_.size;
  *p++ = '"';
  static const char kHex[] = "0123456789abcdef";
  // Unsigned, so that bytes from 0x80 up index the table at 128 to 255 rather than below zero.
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* end = bytes + length;
  // One pass that copies as it scans: most texts are short and need no
  // escape, so a call per run would cost more than the bytes.
  for (; bytes < end; ++bytes) {
    unsigned char c = *bytes;
    char code = kEscape.code[c];
    if (code == 0) {
      *p++ = static_cast<char>(c);
      continue;
    }
    *p++ = '\\';
    *p++ = code;
    if (code == 'u') {
      *p++ = '0';
      *p++ = '0';
      *p++ = kHex[c >> 4];
      *p++ = kHex[c & 0xF];
    }
  }
  *p++ = '"';
  // The size is brought up to date only here, from how far p has moved.
  out_.size = static_cast<uint32_t>(p - out_.data);
}

}  // namespace com::veloq
