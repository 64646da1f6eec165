// vqtl::StringUtil.
#include "vqtl/StringUtil.h"

#include <cstdlib>
#include <cstring>

#include "engineclient/StringBuffer.h"
#include "vqcommon/vq_memory.h"

namespace vqtl {

namespace {

// The escaped form of c (the character after the backslash), or 0 when c
// stands for itself.
char escapeOf(char c) {
  switch (c) {
    case '\t': return 't';
    case '\n': return 'n';
    case '\r': return 'r';
    case '"': return '"';
    case '\\': return '\\';
    default: return 0;
  }
}

// The character an escape stands for, or 0 for an escape outside the five.
char unescape(char e) {
  switch (e) {
    case 't': return '\t';
    case 'n': return '\n';
    case 'r': return '\r';
    case '"': return '"';
    case '\\': return '\\';
    default: return 0;
  }
}

}  // namespace

char* StringUtil::parse(const char*& p, unsigned long& length) {
  if (*p != '"') {
    p = nullptr;
    return nullptr;
  }
  const char* start = p + 1;
  const char* end = start;
  bool escaped = false;
  for (; *end != '"'; ++end) {
    if (*end == '\\') {
      escaped = true;
      ++end;  // the escaped character, which never ends the string
    }
    if (*end == '\0') {
      p = nullptr;
      return nullptr;
    }
  }
  p = end;

  size_t n = static_cast<size_t>(end - start);
  char* copy = static_cast<char*>(malloc(n + 2));
  if (copy == nullptr) vq_outOfMemory();
  if (!escaped) {
    memcpy(copy, start, n);
    copy[n] = '\0';
    length = n;
    return copy;
  }

  char* out = copy;
  for (const char* s = start; s != end; ++s) {
    if (*s != '\\') {
      *out++ = *s;
      continue;
    }
    char c = unescape(*++s);
    if (c == 0) {
      free(copy);
      length = 0;
      return nullptr;
    }
    *out++ = c;
  }
  *out = '\0';
  length = static_cast<unsigned long>(out - copy);
  return copy;
}

void StringUtil::toString(const char* text, com::veloq::StringBuffer& out) {
  // One reservation for the whole string: two quotes plus one byte for each
  // escape.
  uint64_t needed = 2;
  for (const char* s = text; *s != '\0'; ++s) needed += escapeOf(*s) != 0 ? 2 : 1;
  out.reserve(uint64_t{out.size} + needed);

  char* to = out.data + out.size;
  *to++ = '"';
  for (const char* s = text; *s != '\0'; ++s) {
    char e = escapeOf(*s);
    if (e != 0) {
      *to++ = '\\';
      *to++ = e;
    } else {
      *to++ = *s;
    }
  }
  *to++ = '"';
  out.size = static_cast<uint32_t>(to - out.data);
}

bool StringUtil::escapes(char c) { return escapeOf(c) != 0; }

}  // namespace vqtl
