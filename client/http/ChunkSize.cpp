#include "http/ChunkSize.h"

#include <cstdint>
#include <limits>

#include "http/RequestFraming.h"

namespace com::veloq {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Reads past a token at line[at]; false when none is there.
bool skipToken(std::string_view line, size_t& at) {
  const size_t start = at;
  while (at < line.size() && RequestFraming::isTokenChar(line[at])) ++at;
  return at > start;
}

// Reads past a quoted string at line[at]; false when it is not one.
bool skipQuoted(std::string_view line, size_t& at) {
  if (at >= line.size() || line[at] != '"') return false;
  for (++at; at < line.size(); ++at) {
    const auto c = static_cast<unsigned char>(line[at]);
    if (c == '"') {
      ++at;
      return true;
    }
    if (c == '\\') {
      if (++at == line.size()) return false;
      const auto escaped = static_cast<unsigned char>(line[at]);
      if (escaped < 0x20 && escaped != '\t') return false;
      if (escaped == 0x7f) return false;
    } else if ((c < 0x20 && c != '\t') || c == 0x7f) {
      return false;
    }
  }
  return false;
}

void skipBlanks(std::string_view line, size_t& at) {
  while (at < line.size() && isBlank(line[at])) ++at;
}

}  // namespace

std::optional<uint64_t> parseChunkSize(std::string_view line) {
  constexpr uint64_t kLargest = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  uint64_t size = 0;
  size_t at = 0;
  for (; at < line.size(); ++at) {
    const int digit = hexValue(line[at]);
    if (digit < 0) break;
    if (size > (kLargest - static_cast<uint64_t>(digit)) / 16) return std::nullopt;
    size = size * 16 + static_cast<uint64_t>(digit);
  }
  if (at == 0) return std::nullopt;
  // Extensions carry nothing this system uses; they are only checked, so
  // that no line that another reader would end elsewhere passes.
  while (at < line.size()) {
    skipBlanks(line, at);
    if (at == line.size() || line[at] != ';') return std::nullopt;
    ++at;
    skipBlanks(line, at);
    if (!skipToken(line, at)) return std::nullopt;
    size_t afterName = at;
    skipBlanks(line, at);
    if (at < line.size() && line[at] == '=') {
      ++at;
      skipBlanks(line, at);
      if (!skipToken(line, at) && !skipQuoted(line, at)) return std::nullopt;
    } else {
      at = afterName;
    }
  }
  return size;
}

}  // namespace com::veloq
