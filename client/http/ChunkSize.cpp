#include "http/ChunkSize.h"

#include <cstdint>
#include <limits>

namespace com::veloq {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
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
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  // Extensions carry nothing this system uses: what follows the ';' is
  // skipped.
  if (at < line.size() && line[at] != ';') return std::nullopt;
  return size;
}

}  // namespace com::veloq
