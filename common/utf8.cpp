// UTF-8 inside, the native code page at the edges: conversions through ICU,
// byte-level UTF-8 helpers, and file, console and environment access by
// UTF-8 names.
#include "vqcommon/vq_utf8.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>
#include <unicode/ucnv.h>
#include <unicode/unorm.h>
#include <unicode/ustring.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <string_view>

#include "vqcommon/vq_memory.h"

namespace {

struct FreeDeleter {
  void operator()(void* block) const { vq_free(block); }
};
template <typename T>
using Allocated = std::unique_ptr<T, FreeDeleter>;

const char* decideCodepage() {
  const char* value = nullptr;
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    value = getenv(name);
    if (value != nullptr) break;
  }
  if (value == nullptr) return nullptr;
  const char* dot = strchr(value, '.');
  if (dot == nullptr) return nullptr;
  const char* codeset = dot + 1;
  // "de_DE.ISO-8859-15@euro": the modifier is no part of the code page and
  // would make every conversion fail. The code page is always a copy, living
  // as long as the process: the variable's text may be a putenv caller's
  // own, rewritten or freed later, maybe while other threads convert.
  return vq_strndup(codeset, strcspn(codeset, "@"));
}

// One ucnv_convert call over the whole text into capacity bytes (at least
// its length). Returns null when ICU reports an error or the result and its
// terminator do not fit: ICU then leaves the text unterminated.
char* convertWhole(const char* to, const char* from, const char* text, size_t length, size_t capacity) {
  if (capacity > INT32_MAX) return nullptr;
  Allocated<char> out(static_cast<char*>(vq_malloc(capacity)));
  UErrorCode status = U_ZERO_ERROR;
  ucnv_convert(to, from, out.get(), static_cast<int32_t>(capacity), text, static_cast<int32_t>(length), &status);
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) return nullptr;
  return out.release();
}

// The converted text, or an unchanged copy when the conversion fails: text at
// the system's edges is never lost to a conversion.
char* convertOrCopy(const char* to, const char* from, const char* text, size_t capacity) {
  char* converted = convertWhole(to, from, text, strlen(text), capacity);
  return converted != nullptr ? converted : vq_strdup(text);
}

char* nativeToUTF8(const char* text) {
  if (text == nullptr) return nullptr;
  size_t length = strlen(text);
  size_t capacity = length <= (SIZE_MAX - 8) / 4 ? 4 * length + 8 : SIZE_MAX;
  return convertOrCopy("UTF-8", vq_getCodepage(), text, capacity);
}

// Length table of lead bytes: 0x00-0x7F 1, 0xC0-0xDF 2, 0xE0-0xEF 3,
// 0xF0-0xF4 4; continuation bytes and 0xF5-0xFF cannot lead (0).
int leadLength(unsigned char c) {
  if (c < 0x80) return 1;
  if (c < 0xC0) return 0;
  if (c < 0xE0) return 2;
  if (c < 0xF0) return 3;
  if (c < 0xF5) return 4;
  return 0;
}

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the character at p when it is whole: a lead byte followed by its
// continuation bytes. 0 at the terminator, at a byte that cannot lead and at
// a character cut short, so that no caller steps over a terminator.
int wholeCharLength(const char* p) {
  auto* bytes = reinterpret_cast<const unsigned char*>(p);
  if (bytes[0] == 0) return 0;
  int length = leadLength(bytes[0]);
  for (int i = 1; i < length; ++i) {
    if (!isContinuation(bytes[i])) return 0;
  }
  return length;
}

// Well-formed UTF-8: each multi-byte lead byte with the range of its second
// byte; later bytes are always 0x80-0xBF.
struct LeadClass {
  unsigned char firstLead, lastLead;
  int following;
  unsigned char secondLow, secondHigh;
};
constexpr LeadClass kLeadClasses[] = {
    {0xC2, 0xDF, 1, 0x80, 0xBF}, {0xE0, 0xE0, 2, 0xA0, 0xBF}, {0xE1, 0xEF, 2, 0x80, 0xBF},
    {0xF0, 0xF0, 3, 0x90, 0xBF}, {0xF1, 0xF3, 3, 0x80, 0xBF}, {0xF4, 0xF4, 3, 0x80, 0x8F},
};

const LeadClass* leadClass(unsigned char c) {
  for (const LeadClass& lc : kLeadClasses) {
    if (c >= lc.firstLead && c <= lc.lastLead) return &lc;
  }
  return nullptr;
}

bool isAsciiSpace(unsigned char c) { return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20); }

// The UTF-8 encodings of the white-space characters beyond ASCII.
constexpr std::string_view kWideSpaces[] = {
    "\xC2\xA0",                                                                      // U+00A0
    "\xE1\x9A\x80", "\xE1\xA0\x8E",                                                  // U+1680, U+180E
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84",  // U+2000-U+2004
    "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",  // U+2005-U+2009
    "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",                  // U+200A, 2028, 2029, 202F
    "\xE2\x81\x9F", "\xE3\x80\x80",                                                  // U+205F, U+3000
};

// Byte length of the white-space character starting at p, or 0.
size_t spaceAt(const char* p) {
  auto c = static_cast<unsigned char>(*p);
  if (c < 0x80) return isAsciiSpace(c) ? 1 : 0;
  for (std::string_view space : kWideSpaces) {
    // strncmp stops at the first difference, so a text that ends early is safe.
    if (strncmp(p, space.data(), space.size()) == 0) return space.size();
  }
  return 0;
}

// Byte length of the white-space character ending at end (not before begin), or 0.
size_t spaceBefore(const char* begin, const char* end) {
  if (end == begin) return 0;
  auto c = static_cast<unsigned char>(end[-1]);
  if (c < 0x80) return isAsciiSpace(c) ? 1 : 0;
  auto available = static_cast<size_t>(end - begin);
  for (std::string_view space : kWideSpaces) {
    if (space.size() <= available && memcmp(end - space.size(), space.data(), space.size()) == 0) {
      return space.size();
    }
  }
  return 0;
}

// Runs a system call on the native form of a UTF-8 path; errno survives the
// release of the converted copy.
template <typename Call>
auto withNativePath(const char* path, Call call) {
  Allocated<char> native(vq_UTF8ToCstr(path));
  auto result = call(native.get());
  int saved = errno;
  native.reset();
  errno = saved;
  return result;
}

}  // namespace

extern "C" {

const char* vq_getCodepage(void) {
  static const char* const codepage = decideCodepage();
  return codepage;
}

char* vq_CstrToUTF8(const char* text) { return nativeToUTF8(text); }

char* vq_cmdlineToUTF8(const char* text) { return nativeToUTF8(text); }

char* vq_UTF8ToCstr(const char* text) {
  if (text == nullptr) return nullptr;
  size_t length = strlen(text);
  return convertOrCopy(vq_getCodepage(), "UTF-8", text, length + 2);
}

char* vq_getUTF8(const uint16_t* utf16) {
  if (utf16 == nullptr) return nullptr;
  if (utf16[0] == 0) return vq_strdup("");
  auto* source = reinterpret_cast<const UChar*>(utf16);
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strToUTF8(nullptr, 0, &length, source, -1, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR || length == INT32_MAX) return nullptr;
  Allocated<char> out(static_cast<char*>(vq_malloc(static_cast<size_t>(length) + 1)));
  status = U_ZERO_ERROR;
  u_strToUTF8(out.get(), length + 1, nullptr, source, -1, &status);
  if (U_FAILURE(status)) return nullptr;
  return out.release();
}

uint16_t* vq_getUTF16(const char* utf8) {
  if (utf8 == nullptr) return nullptr;
  if (utf8[0] == '\0') {
    auto* empty = static_cast<uint16_t*>(vq_malloc(sizeof(uint16_t)));
    empty[0] = 0;
    return empty;
  }
  size_t byteLength = strlen(utf8);
  if (byteLength > INT32_MAX) return nullptr;
  auto sourceLength = static_cast<int32_t>(byteLength);
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8(nullptr, 0, &length, utf8, sourceLength, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR || length == INT32_MAX) return nullptr;
  Allocated<uint16_t> out(static_cast<uint16_t*>(vq_malloc((static_cast<size_t>(length) + 1) * sizeof(uint16_t))));
  status = U_ZERO_ERROR;
  u_strFromUTF8(reinterpret_cast<UChar*>(out.get()), length + 1, nullptr, utf8, sourceLength, &status);
  if (U_FAILURE(status)) return nullptr;
  return out.release();
}

size_t vq_codeUnitsUTF16(const uint16_t* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

bool vq_isAscii(const char* text) {
  for (auto* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    if (*p >= 0x80) return false;
  }
  return true;
}

bool vq_hasUTF8BOM(const char* text) { return strncmp(text, vq_getUTF8BOM(), 3) == 0; }

const char* vq_skipUTF8BOM(const char* text) { return vq_hasUTF8BOM(text) ? text + 3 : text; }

const char* vq_getUTF8BOM(void) { return "\xEF\xBB\xBF"; }

bool vq_isUTF8(const char* text) {
  auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    const LeadClass* lc = leadClass(*p++);
    if (lc == nullptr) return false;
    // The terminator is outside every allowed range, so a cut character fails here.
    if (*p < lc->secondLow || *p > lc->secondHigh) return false;
    ++p;
    for (int i = 1; i < lc->following; ++i, ++p) {
      if (!isContinuation(*p)) return false;
    }
  }
  return true;
}

int vq_UTF8CharLength(const char* p) {
  auto c = static_cast<unsigned char>(*p);
  return c == 0 ? 0 : leadLength(c);
}

uint32_t vq_UTF8Length(const char* text) {
  uint32_t count = 0;
  for (const char* p = text; *p != '\0'; ++count) {
    int length = wholeCharLength(p);
    if (length == 0) return 0;
    p += length;
  }
  return count;
}

uint32_t vq_UTF8CountChars(const char* begin, const char* end) {
  uint32_t count = 0;
  for (const char* p = begin; p < end; ++count) {
    int length = leadLength(static_cast<unsigned char>(*p));
    if (length == 0) break;
    p += length;
  }
  return count;
}

const char* vq_UTF8SkipChars(const char* text, int32_t n) {
  const char* p = text;
  for (int64_t left = n < 0 ? INT64_MAX : n; left > 0; --left) {
    int length = wholeCharLength(p);
    if (length == 0) break;
    p += length;
  }
  return p;
}

const char* vq_findUTF8Start(const char* begin, const char* p) {
  while (p > begin && isContinuation(static_cast<unsigned char>(*p))) --p;
  return p;
}

void vq_copyUTF8Char(char* out, const char* in) {
  int length = wholeCharLength(in);
  memcpy(out, in, static_cast<size_t>(length));
  out[length] = '\0';
}

bool vq_UTF8isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

const char* vq_skipSpacesUTF8(const char* text) {
  const char* p = text;
  while (size_t length = spaceAt(p)) p += length;
  return p;
}

const char* vq_rTrimUTF8(const char* text) {
  const char* end = text + strlen(text);
  while (size_t length = spaceBefore(text, end)) end -= length;
  return end;
}

int vq_UTF8CaseCmp(const char* a, const char* b) {
  if (vq_isAscii(a) && vq_isAscii(b)) return strcasecmp(a, b);
  Allocated<uint16_t> wideA(vq_getUTF16(a));
  Allocated<uint16_t> wideB(vq_getUTF16(b));
  if (wideA == nullptr || wideB == nullptr) return strcmp(a, b);
  UErrorCode status = U_ZERO_ERROR;
  int result = unorm_compare(reinterpret_cast<const UChar*>(wideA.get()), -1,
                             reinterpret_cast<const UChar*>(wideB.get()), -1, U_COMPARE_IGNORE_CASE, &status);
  return U_FAILURE(status) ? strcmp(a, b) : result;
}

char* vq_openFileUTF8(int* fd, const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  *fd = withNativePath(path, [&](const char* native) { return open(native, flags, mode); });
  if (*fd >= 0) return nullptr;
  char reason[1024];
  vq_strerror(reason, sizeof reason, errno);
  return vq_strdup(reason);
}

FILE* vq_openStreamUTF8(const char* path, const char* mode) {
  return withNativePath(path, [&](const char* native) { return fopen(native, mode); });
}

int vq_statUTF8(const char* path, struct stat* info) {
  return withNativePath(path, [&](const char* native) { return stat(native, info); });
}

ssize_t vq_writeToConsoleUTF8(int fd, const char* text) {
  if (text == nullptr) return 0;
  Allocated<char> native(vq_UTF8ToCstr(text));
  return write(fd, native.get(), strlen(native.get()));
}

bool vq_isConsole(int fd) { return isatty(fd) == 1; }

bool vq_isConsoleFile(FILE* stream) { return stream != nullptr && vq_isConsole(fileno(stream)); }

char** vq_getEnvironUTF8(void) {
  size_t count = 0;
  while (environ[count] != nullptr) ++count;
  auto** entries = static_cast<char**>(vq_malloc((count + 1) * sizeof(char*)));
  for (size_t i = 0; i < count; ++i) {
    char* converted = vq_CstrToUTF8(environ[i]);
    entries[i] = converted != nullptr ? converted : vq_strdup("Unknown");
  }
  entries[count] = nullptr;
  return entries;
}

void vq_freeEnvironUTF8(char** entries) {
  if (entries == nullptr) return;
  for (char** entry = entries; *entry != nullptr; ++entry) vq_free(*entry);
  vq_free(entries);
}

}  // extern "C"
