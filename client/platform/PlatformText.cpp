// Number text and string helpers of Platform, and the C text helpers.
#include "platform/PlatformText.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/IntegerText.h"
#include "platform/Platform.h"
#include "vqcommon/vq_memory.h"
#include "vqcommon/vq_numtext.h"

namespace {

// Gives -1 for any character that is not a digit of base, such as '2' in base 2 or 'a' in base 10;
// that is what ends parseInteger's digit loop.
int digitValue(char c, int base) {
  int d;
  if (c >= '0' && c <= '9') {
    d = c - '0';
  } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
    // Setting bit 0x20 folds upper case to lower, so 'F' and 'f' both give 15.
    d = (c | 0x20) - 'a' + 10;
  } else {
    return -1;
  }
  return d < base ? d : -1;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The shared reader of char8ToInt64 and char8ToUInt64. The value wraps
// modulo 2^64 by design: callers read ids and masks as well as counts.
uint64_t parseInteger(const char* s, const char** end, bool allowTrailing, bool allowMinus) {
  if (s == nullptr) return 0;
  const char* p = s;
  while (isBlank(*p)) ++p;
  bool negative = false;
  // Without allowMinus a '-' is not consumed, so "-5" then shows no digit and the unsigned form
  // returns 0.
  if (*p == '+' || (allowMinus && *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  int base = 10;
  // p[1] is read only once p[0] is known to be '0', so the test cannot run past the terminator of
  // an empty text.
  if (p[0] == '0' && (p[1] | 0x20) == 'x') {
    base = 16;
    p += 2;
  } else if (p[0] == '0' && (p[1] | 0x20) == 'b') {
    base = 2;
    p += 2;
  }
  const char* digits = p;
  uint64_t value = 0;
  // Unsigned arithmetic keeps overflow well defined: "18446744073709551616", which is 2^64, gives
  // 0.
  for (int d; (d = digitValue(*p, base)) >= 0; ++p) value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  // digits was set after the prefix, so "0x" alone counts as having no digits.
  if (p == digits) return 0;
  if (!allowTrailing) {
    while (isBlank(*p)) ++p;
    if (*p != '\0') return 0;
  }
  if (end != nullptr) *end = p;
  // Negation is done unsigned too: "-1" becomes 2^64 - 1, which char8ToInt64 casts back to -1.
  return negative ? 0 - value : value;
}

char* allocateText(size_t bytes) {
  auto* text = static_cast<char*>(malloc(bytes));
  if (text == nullptr) vq_outOfMemory();
  return text;
}

}  // namespace

// ---- Number text ----

char* Platform::int64ToChar8(char* buf, int64_t v) {
  i2s_buffered(v, buf);
  return buf;
}

int64_t Platform::int64ToChar8Len(char* buf, int64_t v) { return i2s_buffered_n(v, buf); }

char* Platform::float64ToChar8(char* buf, double x) { return vq_g_fmt(buf, x); }

int64_t Platform::float64ToChar8Len(char* buf, double x) {
  // vq_g_fmt writes a terminator, which the caller has not made room for.
  char text[VQ_G_FMT_SIZE];
  size_t length = strlen(vq_g_fmt(text, x));
  memcpy(buf, text, length);
  return static_cast<int64_t>(length);
}

char* Platform::float64ToChar8Fixed(char* buf, size_t len, double x, int places) {
  return vq_g_fmt_fixed(buf, len, places, x);
}

char* Platform::float64ToChar8Scientific(char* buf, size_t len, double x, int digits) {
  return vq_g_fmt_scientific(buf, len, digits, x);
}

int64_t Platform::char8ToInt64(const char* s, const char** end, bool allowTrailing) {
  return static_cast<int64_t>(parseInteger(s, end, allowTrailing, true));
}

uint64_t Platform::char8ToUInt64(const char* s, const char** end, bool allowTrailing) {
  return parseInteger(s, end, allowTrailing, false);
}

double Platform::char8ToFloat64(const char* s, const char** end) {
  return vq_strtod(s, const_cast<char**>(end));
}

// Groups the digits of the finished text instead of dividing the value, so the smallest long never
// has to be negated. -1234567 gives "-1,234,567".
template <>
std::string numToCommaSeparated<long>(long value) {
  char digits[VQ_I2S_SIZE];
  std::string_view text(digits, static_cast<size_t>(i2s_buffered_n(value, digits)));
  std::string out;
  if (text.front() == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  // The first group takes the one to three digits that leave a multiple of three behind it: 7
  // digits start with 1, 6 digits with 3. It is never empty, so no comma can lead.
  size_t firstGroup = text.size() % 3 == 0 ? 3 : text.size() % 3;
  out.append(text.substr(0, firstGroup));
  for (size_t i = firstGroup; i < text.size(); i += 3) {
    out += ',';
    out.append(text.substr(i, 3));
  }
  return out;
}

// ---- Strings ----

int Platform::compareChar8(const char* a, const char* b) { return strcmp(a, b); }

int Platform::compareChar16(const char16_t* a, const char16_t* b) {
  for (;; ++a, ++b) {
    // Stops at the first difference or at the common end. A terminator is 0, so a prefix sorts
    // first: "ab" against "abc" gives 0 - 99 = -99.
    if (*a != *b || *a == 0) return static_cast<int>(*a) - static_cast<int>(*b);
  }
}

char16_t* Platform::char16alloc(unsigned n) {
  // Counted in size_t: n + 1 cannot wrap.
  auto* text = static_cast<char16_t*>(malloc((static_cast<size_t>(n) + 1) * sizeof(char16_t)));
  if (text == nullptr) vq_outOfMemory();
  return text;
}

char16_t* Platform::char16dup(const char16_t* s) {
  if (s == nullptr) return nullptr;
  // Counts the terminator as a unit, so the memcpy below brings it along.
  size_t units = std::char_traits<char16_t>::length(s) + 1;
  auto* copy = static_cast<char16_t*>(malloc(units * sizeof(char16_t)));
  if (copy == nullptr) vq_outOfMemory();
  memcpy(copy, s, units * sizeof(char16_t));
  return copy;
}

void Platform::char16free(char16_t* s) { free(s); }

// ---- C text helpers ----

extern "C" {

char* escapedToRawString(const char* text) {
  if (text == nullptr) return nullptr;
  // Each escape turns two characters into one and all others are copied singly, so the result
  // never outgrows the input.
  char* out = allocateText(strlen(text) + 1);
  char* o = out;
  for (const char* p = text; *p != '\0'; ++p) {
    // A backslash that ends the text escapes nothing; keep it rather than
    // step over the terminator.
    if (*p != '\\' || p[1] == '\0') {
      *o++ = *p;
      continue;
    }
    // The test above has made sure that a character follows the backslash, so this step cannot
    // land on the terminator.
    ++p;
    switch (*p) {
      case 't':
        *o++ = '\t';
        break;
      case 'r':
        *o++ = '\r';
        break;
      case 'n':
        *o++ = '\n';
        break;
      // Any other escaped character stands for itself and loses its backslash, which is how a
      // doubled backslash becomes a single one.
      default:
        *o++ = *p;
        break;
    }
  }
  *o = '\0';
  return out;
}

// Returns the text before the first colon in a malloc block that the caller owns: "db1:5433" gives
// "db1" and ":5433" an empty text. Null means a null text or one without a colon.
char* getHostNameFromURL(const char* text) {
  if (text == nullptr) return nullptr;
  const char* colon = strchr(text, ':');
  if (colon == nullptr) return nullptr;
  auto length = static_cast<size_t>(colon - text);
  char* host = allocateText(length + 1);
  memcpy(host, text, length);
  host[length] = '\0';
  return host;
}

// Splits at the same first colon as getHostNameFromURL. Text after the number is allowed, so
// "db1:5433/x" gives 5433; a null text, a missing colon or no digits give 0.
int64_t getPortFromURL(const char* text) {
  const char* colon = text != nullptr ? strchr(text, ':') : nullptr;
  return colon != nullptr ? Platform::char8ToInt64(colon + 1, nullptr, true) : 0;
}

}  // extern "C"
