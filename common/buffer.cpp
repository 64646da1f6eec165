// Growable text and byte buffers, and the text helpers that go with them.
#include "vqcommon/vq_buffer.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <strings.h>

#include "vqcommon/vq_memory.h"
#include "vqcommon/vq_utf8.h"

namespace {

constexpr uint64_t kDefaultCapacity = 20;

struct FreeDeleter {
  void operator()(void* block) const { vq_free(block); }
};
// Storage a buffer has just replaced. It is freed when it goes out of scope,
// after the caller has copied from it: appended data may lie in it.
using Retired = std::unique_ptr<void, FreeDeleter>;

// a + b for a size that must exist in memory; a sum beyond that is a request
// no heap can meet.
uint64_t sizeSum(uint64_t a, uint64_t b) {
  if (b > SIZE_MAX - a) vq_outOfMemory();
  return a + b;
}

uint64_t sizeProduct(uint64_t a, uint64_t factor) {
  if (a > SIZE_MAX / factor) vq_outOfMemory();
  return a * factor;
}

// Twice what is needed for small buffers, half as much again for large ones.
uint64_t grownCapacity(uint64_t needed) {
  if (needed < 5000) return 2 * needed;
  return sizeSum(needed, needed / 2);
}

// Moves the first keep units of storage to a new block of newCapacity.
template <typename Byte>
Retired replaceStorage(Byte*& storage, uint64_t& capacity, uint64_t keep, uint64_t newCapacity) {
  auto* fresh = static_cast<Byte*>(vq_malloc(newCapacity));
  if (keep > 0) memcpy(fresh, storage, keep);
  Retired old(storage);
  storage = fresh;
  capacity = newCapacity;
  return old;
}

// Room for needed characters and the terminator.
Retired reserve(CStringBuffer* buf, uint64_t needed) {
  if (needed < buf->capacity) return nullptr;
  return replaceStorage(buf->text, buf->capacity, buf->length + 1, grownCapacity(needed));
}

// Room for needed bytes.
Retired reserve(ByteBuffer* buf, uint64_t needed) {
  if (needed <= buf->capacity) return nullptr;
  return replaceStorage(buf->bytes, buf->capacity, buf->length, grownCapacity(needed));
}

// Truncation gives storage back only when much of it would lie idle.
bool worthShrinking(uint64_t newLength, uint64_t capacity) {
  return newLength + 20000 < capacity && 2 * newLength < capacity;
}

void appendText(CStringBuffer* buf, const char* text, uint64_t n) {
  Retired old = reserve(buf, sizeSum(buf->length, n));
  if (n > 0) memcpy(buf->text + buf->length, text, n);
  buf->length += n;
  buf->text[buf->length] = '\0';
}

// Appends the expansion of format; false when the C library cannot format it.
bool appendFormatted(CStringBuffer* buf, const char* format, va_list args) {
  if (format == nullptr) {
    appendText(buf, "null", 4);
    return true;
  }
  va_list measuring;
  va_copy(measuring, args);
  char scratch[1];
  int n = vsnprintf(scratch, sizeof scratch, format, measuring);
  va_end(measuring);
  if (n < 0) return false;
  if (n == 0) return true;
  auto expansion = static_cast<uint64_t>(n);
  Retired old = reserve(buf, sizeSum(buf->length, expansion));
  vsnprintf(buf->text + buf->length, expansion + 1, format, args);
  buf->length += expansion;
  return true;
}

// The escape of c for quoted values, or for semicolon-separated ones where a
// backslash is escaped twice over; null when c stays as it is.
const char* escapeOf(char c, bool semicolons) {
  switch (c) {
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '"': return "\\\"";
    case '\\': return semicolons ? "\\\\\\\\" : "\\\\";
    case ';': return semicolons ? "\\\\;" : nullptr;
    default: return nullptr;
  }
}

void appendEscaped(CStringBuffer* buf, const char* text, bool semicolons) {
  if (text == nullptr) text = "null";
  // Measured before the buffer changes: text may be part of it.
  uint64_t n = strlen(text);
  Retired old = reserve(buf, sizeSum(buf->length, sizeProduct(n, semicolons ? 4 : 2)));
  char* out = buf->text + buf->length;
  for (uint64_t i = 0; i < n; ++i) {
    const char* escape = escapeOf(text[i], semicolons);
    if (escape == nullptr) {
      *out++ = text[i];
    } else {
      size_t escapeLength = strlen(escape);
      memcpy(out, escape, escapeLength);
      out += escapeLength;
    }
  }
  *out = '\0';
  buf->length = static_cast<uint64_t>(out - buf->text);
}

// The allocated text "Can't open file due to error: <reason>".
char* openFailure(int err) {
  char reason[1024];
  vq_strerror(reason, sizeof reason, err);
  CStringBuffer message;
  vq_strbufInit(&message, 100);
  vq_strbufAppendFormat(&message, "Can't open file due to error: %s", reason);
  char* text = vq_strbufGetString(&message);
  vq_strbufDestroy(&message, false);
  return text;
}

const char* xmlEntityOf(char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&apos;";
    default: return nullptr;
  }
}

constexpr char kHexDigits[] = "0123456789abcdef";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct ParsedInteger {
  uint64_t magnitude;
  bool negative;
  const char* end;
  int error;
};

// The shape both integer parsers share: blanks and tabs, the one sign the
// caller allows, then "0x" and hexadecimal digits (not after '-') or decimal
// digits up to the limit of the sign.
ParsedInteger parseInteger(const char* text, char sign, uint64_t positiveLimit, uint64_t negativeLimit) {
  ParsedInteger result{0, false, nullptr, EINVAL};
  if (text == nullptr) return result;
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p == sign) {
    result.negative = sign == '-';
    ++p;
  }
  if (!result.negative && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    p += 2;
    const char* digits = p;
    uint64_t value = 0;
    for (int digit; (digit = hexValue(*p)) >= 0; ++p) {
      if (value > 0x0FFFFFFFFFFFFFFFULL) return {0, false, nullptr, ERANGE};
      value = value << 4 | static_cast<uint64_t>(digit);
    }
    if (p == digits) return result;
    return {value, false, p, 0};
  }
  uint64_t limit = result.negative ? negativeLimit : positiveLimit;
  const char* digits = p;
  uint64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    auto digit = static_cast<uint64_t>(*p - '0');
    if (value > (limit - digit) / 10) return {0, false, nullptr, ERANGE};
    value = value * 10 + digit;
  }
  if (p == digits) return result;
  return {value, result.negative, p, 0};
}

// Hands a parse result to the caller's optional out parameters.
void report(const ParsedInteger& parsed, const char** end, int* error) {
  if (parsed.error == 0 && end != nullptr) *end = parsed.end;
  if (error != nullptr) *error = parsed.error;
}

}  // namespace

extern "C" {

char* vq_strbufInit(CStringBuffer* buf, uint64_t size) {
  buf->capacity = size == 0 ? kDefaultCapacity : size;
  buf->length = 0;
  buf->text = static_cast<char*>(vq_malloc(buf->capacity));
  buf->text[0] = '\0';
  return buf->text;
}

void vq_strbufDestroy(CStringBuffer* buf, bool freeText) {
  if (freeText) vq_free(buf->text);
  buf->text = nullptr;
  buf->length = 0;
  buf->capacity = 0;
}

void vq_strbufAppendString(CStringBuffer* buf, const char* text) {
  if (text == nullptr) text = "null";
  appendText(buf, text, strlen(text));
}

void vq_strbufAppendStringN(CStringBuffer* buf, const char* text, uint64_t n) {
  if (text == nullptr) {
    vq_strbufAppendString(buf, text);
    return;
  }
  appendText(buf, text, strnlen(text, n));
}

void vq_strbufAppendChar(CStringBuffer* buf, char c) { appendText(buf, &c, 1); }

void vq_strbufAppendFormat(CStringBuffer* buf, const char* format, ...) {
  va_list args;
  va_start(args, format);
  bool formatted = appendFormatted(buf, format, args);
  va_end(args);
  if (!formatted) vq_checkError(1, "vq_strbufAppendFormat: vsnprintf");
}

void vq_strbufAppendVA(CStringBuffer* buf, const char* format, va_list args) {
  appendFormatted(buf, format, args);
}

void vq_strbufAppendBuf(CStringBuffer* buf, const CStringBuffer* other) {
  appendText(buf, other->text, other->length);
}

void vq_strbufAppendStringEscape(CStringBuffer* buf, const char* text) { appendEscaped(buf, text, false); }

void vq_strbufAppendStringEscapeSemiColon(CStringBuffer* buf, const char* text) {
  appendEscaped(buf, text, true);
}

char* vq_strbufAppendFile(CStringBuffer* buf, const char* utf8Path) {
  FILE* file = vq_openStreamUTF8(utf8Path, "r");
  if (file == nullptr) return openFailure(errno);
  constexpr uint64_t kChunk = 100;
  while (!feof(file) && !ferror(file)) {
    Retired old = reserve(buf, sizeSum(buf->length, kChunk));
    buf->length += fread(buf->text + buf->length, 1, kChunk, file);
    buf->text[buf->length] = '\0';
  }
  bool failed = ferror(file) != 0;
  fclose(file);
  return failed ? vq_strdup("Problem while reading from file") : nullptr;
}

void vq_strbufTruncate(CStringBuffer* buf, uint64_t newLength) {
  if (newLength >= buf->length) return;
  buf->length = newLength;
  buf->text[newLength] = '\0';
  if (worthShrinking(newLength, buf->capacity)) {
    uint64_t capacity = 2 * newLength > kDefaultCapacity ? 2 * newLength : kDefaultCapacity;
    replaceStorage(buf->text, buf->capacity, newLength + 1, capacity);
  }
}

char* vq_strbufGetString(const CStringBuffer* buf) { return buf->text; }

uint64_t vq_strbufGetSize(const CStringBuffer* buf) { return buf->length; }

unsigned char* vq_bytebufInit(ByteBuffer* buf, uint64_t size) {
  buf->capacity = size == 0 ? kDefaultCapacity : size;
  buf->length = 0;
  buf->bytes = static_cast<unsigned char*>(vq_malloc(buf->capacity));
  return buf->bytes;
}

void vq_bytebufDestroy(ByteBuffer* buf, bool freeBytes) {
  if (freeBytes) vq_free(buf->bytes);
  buf->bytes = nullptr;
  buf->length = 0;
  buf->capacity = 0;
}

void vq_bytebufAppendString(ByteBuffer* buf, const char* text) {
  if (text == nullptr) text = "null";
  vq_bytebufAppendBytes(buf, text, strlen(text));
}

void vq_bytebufAppendBytes(ByteBuffer* buf, const void* bytes, uint64_t n) {
  if (n == 0) return;
  Retired old = reserve(buf, sizeSum(buf->length, n));
  memcpy(buf->bytes + buf->length, bytes, n);
  buf->length += n;
}

void vq_bytebufAppendByte(ByteBuffer* buf, unsigned char b) { vq_bytebufAppendBytes(buf, &b, 1); }

void vq_bytebufInsertBytesAtStart(ByteBuffer* buf, const void* bytes, uint64_t n) {
  if (n == 0) return;
  auto from = reinterpret_cast<uintptr_t>(bytes);
  Retired old = reserve(buf, sizeSum(buf->length, n));
  auto start = reinterpret_cast<uintptr_t>(buf->bytes);
  // Without new storage, bytes taken from the contents move along with them.
  bool fromContents = old == nullptr && from >= start && from < start + buf->length;
  memmove(buf->bytes + n, buf->bytes, buf->length);
  memcpy(buf->bytes, reinterpret_cast<const void*>(fromContents ? from + n : from), n);
  buf->length += n;
}

void vq_bytebufTruncate(ByteBuffer* buf, uint64_t newLength) {
  if (newLength >= buf->length) return;
  buf->length = newLength;
  if (worthShrinking(newLength, buf->capacity)) {
    replaceStorage(buf->bytes, buf->capacity, newLength, 2 * newLength);
  }
}

uint64_t vq_bytebufGetSize(const ByteBuffer* buf) { return buf->length; }

unsigned char* vq_bytebufGetBytes(const ByteBuffer* buf) { return buf->bytes; }

char* vq_xmlEscapeString(const char* text) {
  if (text == nullptr) return nullptr;
  CStringBuffer escaped;
  vq_strbufInit(&escaped, strlen(text) + 1);
  for (const char* p = text; *p != '\0'; ++p) {
    auto c = static_cast<unsigned char>(*p);
    if (const char* entity = xmlEntityOf(*p)) {
      vq_strbufAppendString(&escaped, entity);
    } else if (c < 32 && c != '\t' && c != '\n' && c != '\r') {
      char code[] = {'%', kHexDigits[c >> 4], kHexDigits[c & 15]};
      appendText(&escaped, code, sizeof code);
    } else {
      vq_strbufAppendChar(&escaped, *p);
    }
  }
  char* result = vq_strbufGetString(&escaped);
  vq_strbufDestroy(&escaped, false);
  return result;
}

void vq_rtrim(char* text) {
  if (text == nullptr) return;
  size_t n = strlen(text);
  size_t kept = n;
  while (kept > 0 && isspace(static_cast<unsigned char>(text[kept - 1]))) --kept;
  if (kept < n) text[kept] = '\0';
}

int vq_parseToBool(const char* text) {
  if (text == nullptr) return 0;
  for (const char* truthy : {"true", "t", "yes", "y", "1"}) {
    if (strcasecmp(text, truthy) == 0) return 1;
  }
  return 0;
}

bool vq_isEmptyString(const char* text) { return text == nullptr || text[0] == '\0'; }

int vq_strcasecmp(const char* a, const char* b) { return strcasecmp(a, b); }

int64_t vq_char8ToInt64(const char* text, const char** end, int* error) {
  ParsedInteger parsed = parseInteger(text, '-', INT64_MAX, static_cast<uint64_t>(INT64_MAX) + 1);
  report(parsed, end, error);
  // Hexadecimal keeps its bits; the negation is done unsigned so that
  // -9223372036854775808 needs no signed overflow.
  return static_cast<int64_t>(parsed.negative ? 0 - parsed.magnitude : parsed.magnitude);
}

uint64_t vq_char8ToUInt64(const char* text, const char** end, int* error) {
  ParsedInteger parsed = parseInteger(text, '+', UINT64_MAX, 0);
  report(parsed, end, error);
  return parsed.magnitude;
}

char* vq_uint32ToFixedHexChar8(char* buf, unsigned value) {
  for (int i = 7; i >= 0; --i, value >>= 4) buf[i] = kHexDigits[value & 15];
  buf[8] = '\0';
  return buf;
}

}  // extern "C"
