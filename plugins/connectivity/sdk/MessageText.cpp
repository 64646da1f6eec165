/*
 * Turns messages and raw buffers into log text; a payload is cut before its line breaks are
 * escaped, and a dump is put together line by line from offset, bytes and characters.
 */
#include "MessageText.h"

#include <cstdio>

#include "MapExtractor.h"
#include "connectivity/LoggableText.h"

namespace com::tarnwell::connectivity10_11_1 {

namespace {
constexpr size_t kLongestPayload = 200;
constexpr size_t kShortenedPayload = 196;
constexpr size_t kBytesPerLine = 16;

std::string escapedLines(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    if (c == '\n') {
      escaped += "\\n";
    } else if (c == '\r') {
      escaped += "\\r";
    } else {
      escaped += c;
    }
  }
  return escaped;
}
}  // namespace

std::string to_string(const Message& message) {
  std::string payload = to_string(message.getPayload());
  // A text of 201 characters becomes 196 plus the four of " ...", 200 in all. Cutting before
  // escaping never splits an escape pair, though the escapes can take the result past 200.
  if (payload.size() > kLongestPayload) payload = payload.substr(0, kShortenedPayload) + " ...";
  // Metadata carries HTTP credentials and cookies: masked as the host masks
  // configuration.
  std::string metadata = com::veloq::loggableText(data_t(message.getMetadataMap().copy()));
  return "Message<metadata=" + metadata + ", payload=" + escapedLines(payload) + ">";
}

std::string bufferToString(const buffer_t& buffer) {
  std::string text;
  const unsigned char* bytes = buffer.data();
  size_t length = buffer.size();
  char hex[20];
  for (size_t line = 0; line < length; line += kBytesPerLine) {
    size_t end = line + kBytesPerLine < length ? line + kBytesPerLine : length;
    std::snprintf(hex, sizeof hex, "%04zx", line);
    text += hex;
    text += ":   ";
    for (size_t i = line; i < end; ++i) {
      std::snprintf(hex, sizeof hex, "%02x ", bytes[i]);
      text += hex;
    }
    // A last line of 5 bytes gets 3 + 3 * 11 = 36 blanks after its 15 characters of hex, 51 as in
    // a full line (48 + 3), so the character column starts at the same place.
    text.append(3 + 3 * (kBytesPerLine - (end - line)), ' ');
    for (size_t i = line; i < end; ++i) text += bytes[i] >= 0x20 && bytes[i] <= 0x7F ? static_cast<char>(bytes[i]) : '.';
    text += '\n';
  }
  return text;
}

}  // namespace com::tarnwell::connectivity10_11_1
