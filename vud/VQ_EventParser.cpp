// VQ_EventParser: a parser records where each top-level field starts and
// ends as getters ask for it; scanning tracks nesting over "([{<" and
// strings so that commas inside nested values and strings never split a
// field. Children share the text and are bounded by their field's end.
#include "vqiaf/VQ_EventParser.h"

#include <bid_conf.h>
#include <bid_functions.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vqcommon/vq_memory.h"
#include "vqcommon/vq_numtext.h"

namespace {

using Field = VQ_EventParserField;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The limit is tested first, so the byte at the limit is not read; in a child that byte can belong
// to the parent's text. A NUL ends the content as well.
bool atEnd(const VQ_EventParser* p, int32_t i) { return i >= p->limit || p->text[i] == '\0'; }

bool startsWith(const char* text, const char* word) { return strncmp(text, word, strlen(word)) == 0; }

// Release function handed to the field vector. It accepts the null entry that marks a closed list.
// Child parsers and cached text belong to the field and go with it, so callers must not release
// what the getters return.
void* releaseField(void* element) {
  auto* field = static_cast<Field*>(element);
  if (field == nullptr) return nullptr;
  VQ_EventParser_dtor(field->child);
  VQ_EventParser_dtor(field->valueChild);
  vq_free(field->text);
  vq_free(field);
  return nullptr;
}

// "Infinity" or "NaN" is a number unless the word is a type name, that is
// followed (after blanks) by "(".
bool isNumberWord(const VQ_EventParser* p, int32_t i) {
  const char* at = p->text + i;
  size_t length = startsWith(at, "Infinity") ? 8 : startsWith(at, "NaN") ? 3 : 0;
  if (length == 0) return false;
  int32_t j = i + static_cast<int32_t>(length);
  while (!atEnd(p, j) && p->text[j] == ' ') ++j;
  return atEnd(p, j) || p->text[j] != '(';
}

bool isBooleanWord(const VQ_EventParser* p, int32_t i) {
  const char* at = p->text + i;
  size_t length = startsWith(at, "true") ? 4 : startsWith(at, "false") ? 5 : 0;
  // A word that merely begins like a boolean, such as "trueCount(1)", fails this test and goes on
  // to be read as a type name.
  return length != 0 && isSeparator(at[length]);
}

// Decides the kind from the first character that is not blank. For a string, number or boolean,
// contentStart stays on the value itself, so a scalar is its own field 0 and getInt(child, 0)
// reads it. For brackets and named values it lies just past the opener.
void classify(VQ_EventParser* p, int32_t start) {
  int32_t i = start;
  while (!atEnd(p, i) && isBlank(p->text[i])) ++i;
  p->leadingBlanks = i - start;
  char c = atEnd(p, i) ? '\0' : p->text[i];
  p->contentStart = i;
  if (c == '"') {
    p->kind = 1;
  } else if (c == '[' || c == '{') {
    p->kind = c == '[' ? 6 : 7;
    p->contentStart = i + 1;
  } else if (isBooleanWord(p, i)) {
    p->kind = 5;
  } else if ((c >= '0' && c <= '9') || c == '-' || c == '.' || isNumberWord(p, i)) {
    p->kind = 3;
  } else {
    // With " Foo(1,2)" from 0, leadingBlanks is 1, open is 4, typeName is "Foo" and contentStart
    // is 5.
    p->kind = 8;
    int32_t open = i;
    while (!atEnd(p, open) && p->text[open] != '(') ++open;
    p->typeName = vq_strndup(p->text + i, static_cast<size_t>(open - i));
    // Without a "(" the name runs to the end and contentStart is there too, so the first scan
    // finds no field.
    p->contentStart = atEnd(p, open) ? open : open + 1;
  }
}

void fillTable(VQ_EventParserFunctions* f) {
  f->getNextInt = &VQ_EventParser_getNextInt;
  f->getNextString = &VQ_EventParser_getNextString;
  f->getNextFloat = &VQ_EventParser_getNextFloat;
  f->getNextDecimal = &VQ_EventParser_getNextDecimal;
  f->getNextBoolean = &VQ_EventParser_getNextBoolean;
  f->getNextRefValue = &VQ_EventParser_getNextRefValue;
  f->getNextDictPair = &VQ_EventParser_getNextDictPair;
  f->getNumberElements = &VQ_EventParser_getNumberElements;
  f->getInt = &VQ_EventParser_getInt;
  f->getString = &VQ_EventParser_getString;
  f->getFloat = &VQ_EventParser_getFloat;
  f->getDecimal = &VQ_EventParser_getDecimal;
  f->getBoolean = &VQ_EventParser_getBoolean;
  f->getRefValue = &VQ_EventParser_getRefValue;
  f->getDictPair = &VQ_EventParser_getDictPair;
  f->getAnyType = &VQ_EventParser_getAnyType;
  f->getNextAnyType = &VQ_EventParser_getNextAnyType;
  f->isOptionalEmpty = &VQ_EventParser_isOptionalEmpty;
}

VQ_EventParser* make(const char* text, VQ_EventParser* parent, int32_t start, int32_t limit) {
  auto* p = static_cast<VQ_EventParser*>(vq_malloc(sizeof(VQ_EventParser)));
  // Zeroed memory supplies the starting state: cursor next at 0, ended unset, typeName null. Text
  // and limit must be set before classify, which reads through both.
  memset(p, 0, sizeof *p);
  p->text = text;
  p->limit = limit;
  // A root is its own parent, so parent is never null.
  p->parent = parent != nullptr ? parent : p;
  p->fields = vq_Vector_ctor(nullptr, nullptr, &releaseField, 4, false);
  classify(p, start);
  fillTable(&p->functions);
  return p;
}

// Number of real fields, leaving out the closing null. Once "Foo(1,2)" is fully scanned the vector
// holds two fields and a null, and the answer is 2.
uint32_t recordCount(const VQ_EventParser* p) {
  uint32_t size = vq_Vector_size(p->fields);
  return size > 0 && vq_Vector_get(p->fields, size - 1) == nullptr ? size - 1 : size;
}

// True once the scan has met the parser's own closing bracket. This differs from ended, which
// means that the text ran out with no such bracket.
bool closed(const VQ_EventParser* p) {
  uint32_t size = vq_Vector_size(p->fields);
  return size > 0 && vq_Vector_get(p->fields, size - 1) == nullptr;
}

// Finds one more field; false when the content has ended.
bool scanField(VQ_EventParser* p) {
  if (closed(p) || p->ended) return false;
  uint32_t count = recordCount(p);
  int32_t i = p->contentStart;
  if (count > 0) {
    // Scanning resumes at the end of the last field. That end was trimmed of blanks, so the comma
    // may lie a little further on.
    i = static_cast<Field*>(vq_Vector_get(p->fields, count - 1))->end;
    while (!atEnd(p, i) && p->text[i] != ',') ++i;
    if (!atEnd(p, i)) ++i;
  }
  while (!atEnd(p, i) && isBlank(p->text[i])) ++i;
  if (atEnd(p, i)) {
    p->ended = 1;
    return false;
  }
  int32_t start = i;
  // The colon position defaults to start for fields in which no top-level colon is found.
  int32_t colon = start;
  bool sawColon = false;
  int depth = 0;
  bool inString = false;
  bool closes = false;
  for (; !atEnd(p, i); ++i) {
    char c = p->text[i];
    if (inString) {
      // The escaped character is skipped together with its backslash, so \" does not end the
      // string.
      if (c == '\\') {
        if (atEnd(p, i + 1)) break;
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '(' || c == '<' || c == '[' || c == '{') {
      // Counting "<" keeps a type such as dictionary<integer,string> in one field.
      ++depth;
    } else if (c == ')' || c == '>' || c == ']' || c == '}') {
      // A closer with nothing open inside the field belongs to this parser's own bracket and ends
      // the list.
      if (--depth < 0) {
        closes = true;
        break;
      }
    } else if (c == ':' && depth == 0 && !sawColon) {
      colon = i;
      sawColon = true;
    } else if (c == ',' && depth == 0) {
      break;
    }
  }
  bool comma = !atEnd(p, i) && p->text[i] == ',' && !closes;
  int32_t end = i;
  while (end > start && isBlank(p->text[end - 1])) --end;
  // An empty stretch counts as a field only when a comma follows it: "1,,2" gives three fields,
  // the middle one with start equal to end, while "()" gives none.
  bool added = end > start || comma;
  if (added) {
    auto* field = static_cast<Field*>(vq_malloc(sizeof(Field)));
    *field = Field{nullptr, nullptr, nullptr, start, end, colon};
    vq_Vector_add(p->fields, field);
  }
  // The marker goes in after the last field, because recordCount and closed look for it in the
  // last slot.
  if (closes) vq_Vector_add(p->fields, nullptr);
  return added;
}

// Scans as far as needed and answers null for a negative or missing index. The negative test must
// come first, as ensureHaveField casts the index to unsigned.
Field* fieldAt(VQ_EventParser* p, int index) {
  if (index < 0 || VQ_EventParser_ensureHaveField(p, index)) return nullptr;
  return static_cast<Field*>(vq_Vector_get(p->fields, static_cast<uint32_t>(index)));
}

// The cursor moves on even when the field turns out to be missing. Getters that take an index
// leave it alone.
int nextIndex(VQ_EventParser* p) { return p->next++; }

std::string fieldText(const VQ_EventParser* p, const Field* field) {
  return std::string(p->text + field->start, static_cast<size_t>(field->end - field->start));
}

// The text between the field's first and last characters (its quotes),
// with escapes decoded when there are any.
char* decodeString(const VQ_EventParser* p, const Field* field) {
  // Needs a field of at least two characters, or the range would turn negative; getString sees to
  // that.
  const char* from = p->text + field->start + 1;
  const char* to = p->text + field->end - 1;
  if (memchr(from, '\\', static_cast<size_t>(to - from)) == nullptr) {
    return vq_strndup(from, static_cast<size_t>(to - from));
  }
  std::string decoded;
  for (const char* c = from; c < to; ++c) {
    if (*c == '"') break;
    if (*c != '\\' || c + 1 >= to) {
      decoded += *c;
      continue;
    }
    ++c;
    // n, t and r become control characters; any other escaped character stands for itself, which
    // covers \" and \\.
    decoded += *c == 'n' ? '\n' : *c == 't' ? '\t' : *c == 'r' ? '\r' : *c;
  }
  return vq_strdup(decoded.c_str());
}

}  // namespace

extern "C" {

// The text is not copied, so it must outlive the parser and its children. Positions are 32-bit,
// hence the cap on the length.
VQ_EventParser* VQ_EventParser_ctor(const char* text) {
  size_t length = strlen(text);
  return make(text, nullptr, 0, length < INT_MAX ? static_cast<int32_t>(length) : INT_MAX);
}

// Start and end are offsets into the shared text, not relative to the parent's content, and end is
// exclusive.
VQ_EventParser* VQ_EventParser_ctor_child(VQ_EventParser* parent, int start, int end) {
  return make(parent->text, parent, start, end);
}

// Releasing the vector takes the fields with it, and through them the child parsers and the
// strings handed out. The shared text is left alone.
void VQ_EventParser_dtor(VQ_EventParser* parser) {
  if (parser == nullptr) return;
  vq_Vector_dtor(parser->fields);
  vq_free(parser->typeName);
  vq_free(parser);
}

// Answers true when the field is missing, not when it is there. The loop finishes because a scan
// adds a field, adds the closing marker or sets ended. The index must not be negative.
bool VQ_EventParser_ensureHaveField(VQ_EventParser* parser, int index) {
  while (recordCount(parser) <= static_cast<uint32_t>(index)) {
    if (closed(parser) || parser->ended) return true;
    scanField(parser);
  }
  return false;
}

// Asking for an index out of reach scans everything that is left. The answer is -1 if the text ran
// out before a closing bracket, which is also the case for a child over a plain scalar such as
// "42".
int VQ_EventParser_getNumberElements(VQ_EventParser* parser) {
  VQ_EventParser_ensureHaveField(parser, INT_MAX);
  return parser->ended ? -1 : static_cast<int>(recordCount(parser));
}

// Numbers are read in place: a field is followed by blanks or a separator,
// where the conversions stop.
int64_t VQ_EventParser_getInt(VQ_EventParser* parser, int index) {
  Field* field = fieldAt(parser, index);
  return field != nullptr ? strtoll(parser->text + field->start, nullptr, 10) : 0;
}

double VQ_EventParser_getFloat(VQ_EventParser* parser, int index) {
  Field* field = fieldAt(parser, index);
  return field != nullptr ? vq_strtod(parser->text + field->start, nullptr) : 0.0;
}

uint64_t VQ_EventParser_getDecimal(VQ_EventParser* parser, int index) {
  Field* field = fieldAt(parser, index);
  if (field == nullptr) return 0;
  // The conversion takes a whole terminated string, so the field is copied out; in place it would
  // also be given the commas and fields that follow.
  std::string text = fieldText(parser, field);
  _IDEC_flags flags = 0;
  return bid64_from_string(text.data(), BID_ROUNDING_TO_NEAREST, &flags);
}

bool VQ_EventParser_getBoolean(VQ_EventParser* parser, int index) {
  Field* field = fieldAt(parser, index);
  return field != nullptr && field->end - field->start >= 4 && strncmp(parser->text + field->start, "true", 4) == 0;
}

const char* VQ_EventParser_getString(VQ_EventParser* parser, int index) {
  Field* field = fieldAt(parser, index);
  // Two characters are just the quotes, so the shared empty literal is answered and nothing is
  // cached.
  if (field == nullptr || field->end - field->start < 3) return "";
  if (field->text == nullptr) field->text = decodeString(parser, field);
  return field->text;
}

VQ_EventParser* VQ_EventParser_getRefValue(VQ_EventParser* parser, int index) {
  Field* field = fieldAt(parser, index);
  if (field == nullptr) return nullptr;
  // The child is made once and kept, so a repeated call answers the same parser with its cursor
  // where it was left.
  if (field->child == nullptr) field->child = VQ_EventParser_ctor_child(parser, field->start, field->end);
  return field->child;
}

VQ_EventParser* VQ_EventParser_getDictPair(VQ_EventParser* parser, int index, VQ_EventParser** key,
                                           VQ_EventParser** value) {
  Field* field = fieldAt(parser, index);
  if (field == nullptr) {
    *key = nullptr;
    *value = nullptr;
    return nullptr;
  }
  // Key and value children are made together, so one test covers both. For "k":5 at offset 10 the
  // colon is at 13 and the end at 15: the key spans 10 to 13 and the value 14 to 15.
  if (field->child == nullptr) {
    field->child = VQ_EventParser_ctor_child(parser, field->start, field->colon);
    field->valueChild = VQ_EventParser_ctor_child(parser, field->colon + 1, field->end);
  }
  *key = field->child;
  *value = field->valueChild;
  return field->valueChild;
}

// Gives the field as written, quotes and escapes included. A missing field is null here, whereas
// getString answers "".
const char* VQ_EventParser_getAnyType(VQ_EventParser* parser, int index) {
  Field* field = fieldAt(parser, index);
  if (field == nullptr) return nullptr;
  if (field->text == nullptr) field->text = vq_strdup(fieldText(parser, field).c_str());
  return field->text;
}

// For "optional()" the first scan meets ")" at once: there is no field 0 and ended stays 0, so the
// answer is true. Text that simply runs out sets ended and gives false.
bool VQ_EventParser_isOptionalEmpty(VQ_EventParser* parser) {
  return VQ_EventParser_ensureHaveField(parser, 0) && parser->ended == 0;
}

// The getNext functions take the index from the shared cursor and leave the rest to their indexed
// counterparts, so calls for different types can be mixed in field order.
int64_t VQ_EventParser_getNextInt(VQ_EventParser* parser) { return VQ_EventParser_getInt(parser, nextIndex(parser)); }
const char* VQ_EventParser_getNextString(VQ_EventParser* parser) {
  return VQ_EventParser_getString(parser, nextIndex(parser));
}
double VQ_EventParser_getNextFloat(VQ_EventParser* parser) { return VQ_EventParser_getFloat(parser, nextIndex(parser)); }
uint64_t VQ_EventParser_getNextDecimal(VQ_EventParser* parser) {
  return VQ_EventParser_getDecimal(parser, nextIndex(parser));
}
bool VQ_EventParser_getNextBoolean(VQ_EventParser* parser) {
  return VQ_EventParser_getBoolean(parser, nextIndex(parser));
}
VQ_EventParser* VQ_EventParser_getNextRefValue(VQ_EventParser* parser) {
  return VQ_EventParser_getRefValue(parser, nextIndex(parser));
}
VQ_EventParser* VQ_EventParser_getNextDictPair(VQ_EventParser* parser, VQ_EventParser** key, VQ_EventParser** value) {
  return VQ_EventParser_getDictPair(parser, nextIndex(parser), key, value);
}
const char* VQ_EventParser_getNextAnyType(VQ_EventParser* parser) {
  return VQ_EventParser_getAnyType(parser, nextIndex(parser));
}

// Matching by prefix lets "sequence<integer>" give 6. Null gives 10 and any other name 8, the kind
// classify uses for named values. Unlike classify, which gives 3 for every number, this tells
// integer, float and decimal apart.
int VQ_EventParser_toType(const char* typeName) {
  if (typeName == nullptr) return 10;
  static const struct {
    const char* prefix;
    int kind;
  } kinds[] = {{"integer", 0}, {"string", 1},   {"float", 3},      {"decimal", 4},
               {"boolean", 5}, {"sequence", 6}, {"dictionary", 7}};
  for (const auto& k : kinds) {
    if (startsWith(typeName, k.prefix)) return k.kind;
  }
  return 8;
}

// An opening "(" is left out on purpose of isBooleanWord, which must not take "true(" for a
// boolean.
bool isSeparator(char c) { return c == ' ' || c == ')' || c == ',' || c == ':' || c == ']' || c == '}'; }

}  // extern "C"
