// vq_evp: left-to-right readers of a flat event text. Each reader appends
// what it reads and ends with the separator check, so that a caller walking
// the fields learns at once of a malformed or truncated event.
#include "vqiaf/vq_evp.h"

#include <cstring>

#include "vqiaf/VUD_Log.h"

namespace {

constexpr const char* kEndOfEvent = "Unexpected end of event";
constexpr const char* kInvalidEscape = "Invalid escape code in string";

// The character that ended a value must be "," with more text behind it,
// or ")" ending the text.
const char* checkSeparator(const char** cursor) {
  const char* c = *cursor;
  if (*c == ',') {
    *cursor = c + 1;
    return c[1] == '\0' ? "Unexpected end of event string" : nullptr;
  }
  if (*c == ')') {
    *cursor = c + 1;
    return c[1] != '\0' ? "Expected end of event string" : nullptr;
  }
  // The character after is read only when there is one: the text may end
  // right here.
  VUD_LogWarn("Found invalid field separator %c%c", *c != '\0' ? *c : ' ', *c != '\0' ? c[1] : ' ');
  return "Found invalid field separator";
}

}  // namespace

extern "C" {

const char* vq_evpInit(const char** cursor, const char* text) {
  *cursor = text;
  return nullptr;
}

const char* vq_evpDestroy(const char** /*cursor*/) { return nullptr; }

int vq_evpGetName(const char** cursor, CStringBuffer* out) {
  const char* open = strchr(*cursor, '(');
  if (open == nullptr) return 1;
  vq_strbufAppendStringN(out, *cursor, static_cast<uint64_t>(open - *cursor));
  *cursor = open + 1;
  return 0;
}

const char* vq_evpGetString(const char** cursor, CStringBuffer* out) {
  const char* c = *cursor;
  if (*c != '"') return "Field not of type string";
  for (++c;; ++c) {
    if (*c == '\0') {
      *cursor = c;
      return kEndOfEvent;
    }
    if (*c == '"') break;
    if (*c != '\\') {
      vq_strbufAppendChar(out, *c);
      continue;
    }
    ++c;
    switch (*c) {
      case '"': vq_strbufAppendChar(out, '"'); break;
      case '\\': vq_strbufAppendChar(out, '\\'); break;
      case 'n': vq_strbufAppendChar(out, '\n'); break;
      case 'r': vq_strbufAppendChar(out, '\r'); break;
      case 't': vq_strbufAppendChar(out, '\t'); break;
      case '\0': *cursor = c; return kEndOfEvent;
      default: *cursor = c; return kInvalidEscape;
    }
  }
  *cursor = c + 1;
  return checkSeparator(cursor);
}

const char* vq_evpGetReference(const char** cursor, CStringBuffer* out) {
  const char* c = *cursor;
  int levels = 0;
  int parentheses = 0;
  bool inString = false;
  for (;; ++c) {
    char ch = *c;
    if (ch == '\0') {
      *cursor = c;
      return kEndOfEvent;
    }
    if (inString) {
      if (ch == '\\') {
        char escaped = c[1];
        if (escaped == '\0') {
          *cursor = c + 1;
          return kEndOfEvent;
        }
        if (strchr("\\nrt\"", escaped) == nullptr) {
          *cursor = c + 1;
          return kInvalidEscape;
        }
        vq_strbufAppendChar(out, ch);
        ch = *++c;
      } else if (ch == '"') {
        inString = false;
      }
      vq_strbufAppendChar(out, ch);
      continue;
    }
    if (ch == '\\') {
      *cursor = c;
      return "Unexpected \\ character in non-string";
    }
    if (ch == '"') {
      inString = true;
    } else if (ch == '(' || ch == '[' || ch == '{') {
      ++levels;
      if (ch == '(') ++parentheses;
    } else if (ch == ']' || ch == '}') {
      if (levels == 0) {
        *cursor = c;
        return ch == ']' ? "Unexpected ] in reference type" : "Unexpected } in reference type";
      }
      --levels;
    } else if (ch == ')') {
      if (parentheses == 0) break;
      --parentheses;
      --levels;
    } else if (ch == ',' && levels == 0) {
      break;
    }
    vq_strbufAppendChar(out, ch);
  }
  *cursor = c;
  return checkSeparator(cursor);
}

const char* vq_evpGetField(const char** cursor, CStringBuffer* out) {
  const char* c = *cursor;
  size_t length = strcspn(c, ",)");
  if (c[length] == '\0') {
    *cursor = c + length;
    return kEndOfEvent;
  }
  vq_strbufAppendStringN(out, c, length);
  *cursor = c + length;
  return checkSeparator(cursor);
}

const char* vq_evpGetLocation(const char** cursor, CStringBuffer* out) {
  const char* c = *cursor;
  if (*c != '(') return "Found a field of type location which did not start with an opening bracket.";
  const char* close = strchr(c, ')');
  if (close == nullptr) return kEndOfEvent;
  vq_strbufAppendStringN(out, c, static_cast<uint64_t>(close - c + 1));
  *cursor = close + 1;
  return checkSeparator(cursor);
}

}  // extern "C"
