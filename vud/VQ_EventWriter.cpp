// VQ_EventWriter: rendering is two passes over the same value tree, one
// that measures and one that writes, so the text is allocated once at its
// exact size.
#include "vqiaf/VQ_EventWriter.h"

#include <cstdlib>
#include <cstring>

#include "vqcommon/vq_memory.h"
#include "vqcommon/vq_numtext.h"
#include "vqiaf/vq_dec.h"

namespace {

// The kind tells which union member is live, so it must match the payload. Text is freed and
// nested writers are destroyed recursively; the other kinds own nothing. Nested writers must
// therefore not be destroyed separately once added.
void* releaseValue(void* element) {
  auto* value = static_cast<VQ_EventValue*>(element);
  if (value == nullptr) return nullptr;
  if (value->kind == VQ_EVENT_VALUE_STRING || value->kind == VQ_EVENT_VALUE_UNFORMATTED) {
    free(value->payload.string);
  } else if (value->kind == VQ_EVENT_VALUE_SEQUENCE || value->kind == VQ_EVENT_VALUE_DICTIONARY ||
             value->kind == VQ_EVENT_VALUE_EVENT) {
    VQ_EventWriter_dtor(value->payload.writer);
  }
  free(value);
  return nullptr;
}

// The copy is shallow: a string or nested writer in the payload passes to the vector's entry, and
// the caller's local value must not free it.
void appendTo(Vector* vector, const VQ_EventValue& value) {
  auto* entry = static_cast<VQ_EventValue*>(malloc(sizeof(VQ_EventValue)));
  if (entry == nullptr) vq_outOfMemory();
  memcpy(entry, &value, sizeof value);
  vq_Vector_add(vector, entry);
}

void append(VQ_EventWriter* writer, const VQ_EventValue& value) { appendTo(writer->values, value); }

// An entry of kind holding payload; strings are copied, nested writers
// taken over, everything else held by value.
VQ_EventValue makeValue(int kind, uint64_t payload) {
  VQ_EventValue entry{};
  entry.kind = kind;
  if (kind == VQ_EVENT_VALUE_STRING || kind == VQ_EVENT_VALUE_UNFORMATTED) {
    const char* text = reinterpret_cast<const char*>(static_cast<uintptr_t>(payload));
    entry.payload.string = strdup(text != nullptr ? text : "");
    vq_checkMemory(entry.payload.string);
  } else {
    // The bits are copied unchanged, so a double has to arrive as its bit pattern:
    // 0x3FF8000000000000 reads back as 1.5. A numeric cast to uint64_t would lose the fraction.
    memcpy(&entry.payload, &payload, sizeof payload);
  }
  return entry;
}

const VQ_EventValue* valueAt(const Vector* vector, uint32_t i) {
  return static_cast<const VQ_EventValue*>(vq_Vector_get(const_cast<Vector*>(vector), i));
}

// The engine's parser reads \t and \n back, and a raw newline would end the
// event's line, so each of the four characters is escaped.
int stringLength(const char* text) {
  // Starts at 2 for the quotes. The text a"b counts 2 + 1 + 2 + 1 = 6, the size of "a\"b". The
  // escaped set must stay the same as the one in buildStringValue, or the two passes disagree.
  int length = 2;
  for (const char* c = text; *c != '\0'; ++c) {
    length += (*c == '\\' || *c == '"' || *c == '\t' || *c == '\n') ? 2 : 1;
  }
  return length;
}

// Cuts off whatever does not fit and moves position by what was written, so position does not pass
// limit. The limit leaves out the terminator, for which callers allocate one byte more.
void put(char* buffer, int* position, int limit, const char* text, int length) {
  int room = limit - *position;
  int n = length < room ? length : room;
  if (n > 0) memcpy(buffer + *position, text, static_cast<size_t>(n));
  *position += n;
}

void putChar(char* buffer, int* position, int limit, char c) { put(buffer, position, limit, &c, 1); }

void buildStringValue(const char* text, char* buffer, int* position, int limit) {
  putChar(buffer, position, limit, '"');
  // Runs of plain characters are copied whole.
  for (const char* c = text;;) {
    size_t run = strcspn(c, "\\\"\t\n");
    put(buffer, position, limit, c, static_cast<int>(run));
    c += run;
    if (*c == '\0') break;
    // Tab and newline turn into the letters t and n; a backslash or quote is repeated after the
    // added backslash.
    char escaped[2] = {'\\', *c == '\t' ? 't' : *c == '\n' ? 'n' : *c};
    put(buffer, position, limit, escaped, 2);
    ++c;
  }
  putChar(buffer, position, limit, '"');
}

// Writes value in decimal ("%ld") at the end of a 21-byte scratch buffer;
// answers the first character and sets length.
const char* formatInteger(int64_t value, char (&scratch)[21], int* length) {
  // Digits come out lowest first, so they are stored backwards from the end: -45 stores 5, 4, then
  // the sign, and length is 3. The longest result, -9223372036854775808, has 20 characters. No
  // terminator is written, so callers must go by length.
  char* end = scratch + sizeof scratch;
  char* c = end;
  // Negating in unsigned arithmetic keeps the smallest int64_t well defined; negating it as a
  // signed value would overflow.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  // The body runs at least once, so 0 gives "0" and not an empty text.
  do {
    *--c = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--c = '-';
  *length = static_cast<int>(end - c);
  return c;
}

// The inner writer of an any or optional value (kind none) renders as an
// event named "any" or "optional".
bool rendersAsEvent(const VQ_EventWriter* writer) {
  return writer->kind == VQ_EVENT_VALUE_EVENT || writer->kind == VQ_EVENT_VALUE_NONE;
}

// A character is written as a one-character string, escaped as strings
// are: a bare '"' between quotes would end the value early.
void characterText(char (&text)[2], char c) {
  // A zero character makes an empty string here and renders as two quotes.
  text[0] = c;
  text[1] = '\0';
}

// The text lives in the caller's buffer and is valid for as long as that buffer is.
const char* decimalText(char (&text)[VQ_DEC_STRING_SIZE], uint64_t value) {
  vq_dec_to_string(value, text);
  return text;
}

// Length of a nested writer's text; a missing sequence is "[]", a missing
// dictionary "{}", a missing event or one without a type name renders
// nothing. A dictionary's pairs are "key:value".
int writerLength(const VQ_EventWriter* writer, int kind) {
  // The kind argument matters only here, where there is no writer to ask.
  if (writer == nullptr) return kind == VQ_EVENT_VALUE_SEQUENCE || kind == VQ_EVENT_VALUE_DICTIONARY ? 2 : 0;
  uint32_t count = vq_Vector_size(writer->values);
  bool dictionary = writer->kind == VQ_EVENT_VALUE_DICTIONARY;
  int length;
  if (rendersAsEvent(writer)) {
    if (writer->typeName == nullptr) return 0;
    // The 2 stands for the parentheses. An event Foo holding 1 and "a" measures 3 + 2, then 1,
    // then 3 + 1 with its comma: 10 in all, as in Foo(1,"a").
    length = static_cast<int>(strlen(writer->typeName)) + 2;
  } else {
    length = 2;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const VQ_EventValue* value = valueAt(writer->values, i);
    length += VQ_EventWriter_strlen(value, value->kind) + (i > 0 ? 1 : 0);
    if (dictionary) {
      // Keys and values are parallel vectors, so a dictionary writer has to be filled through
      // addDictValue; the plain add functions would leave a value without a key. The added 1 is
      // the colon, so {1:2,3:4} measures 2 + 3 + 4 = 9.
      const VQ_EventValue* key = valueAt(writer->keys, i);
      length += VQ_EventWriter_strlen(key, key->kind) + 1;
    }
  }
  return length;
}

// Must mirror writerLength character for character, early returns included. If this pass produced
// more than was measured, put would cut the end off, closing bracket first.
void buildWriter(const VQ_EventWriter* writer, int kind, char* buffer, int* position, int limit) {
  if (writer == nullptr) {
    if (kind == VQ_EVENT_VALUE_SEQUENCE) put(buffer, position, limit, "[]", 2);
    if (kind == VQ_EVENT_VALUE_DICTIONARY) put(buffer, position, limit, "{}", 2);
    return;
  }
  bool dictionary = writer->kind == VQ_EVENT_VALUE_DICTIONARY;
  char close = ']';
  if (rendersAsEvent(writer)) {
    if (writer->typeName == nullptr) return;
    put(buffer, position, limit, writer->typeName, static_cast<int>(strlen(writer->typeName)));
    putChar(buffer, position, limit, '(');
    close = ')';
  } else if (dictionary) {
    putChar(buffer, position, limit, '{');
    close = '}';
  } else {
    putChar(buffer, position, limit, '[');
  }
  uint32_t count = vq_Vector_size(writer->values);
  for (uint32_t i = 0; i < count; ++i) {
    if (i > 0) putChar(buffer, position, limit, ',');
    if (dictionary) {
      const VQ_EventValue* key = valueAt(writer->keys, i);
      // A key goes through the same rendering as a value, so string keys are quoted and escaped
      // too.
      VQ_EventWriter_buildString(key, key->kind, buffer, position, limit);
      putChar(buffer, position, limit, ':');
    }
    const VQ_EventValue* value = valueAt(writer->values, i);
    VQ_EventWriter_buildString(value, value->kind, buffer, position, limit);
  }
  putChar(buffer, position, limit, close);
}

}  // namespace

extern "C" {

// The type name is copied, and null is accepted. The caller owns the writer until it is added to
// another one.
VQ_EventWriter* VQ_EventWriter_ctor(int kind, const char* typeName) {
  auto* writer = static_cast<VQ_EventWriter*>(calloc(1, sizeof(VQ_EventWriter)));
  vq_checkMemory(writer);
  writer->kind = kind;
  if (typeName != nullptr) {
    writer->typeName = strdup(typeName);
    vq_checkMemory(writer->typeName);
  }
  writer->keys = vq_Vector_ctor(nullptr, nullptr, &releaseValue, 0, false);
  writer->values = vq_Vector_ctor(nullptr, nullptr, &releaseValue, 4, false);
  // Callers can work through this table instead of the exported names; a new add function needs an
  // entry here to be reachable that way.
  writer->functions.addInt = &VQ_EventWriter_addInt;
  writer->functions.addString = &VQ_EventWriter_addString;
  writer->functions.addChar = &VQ_EventWriter_addChar;
  writer->functions.addDecimal = &VQ_EventWriter_addDecimal;
  writer->functions.addFloat = &VQ_EventWriter_addFloat;
  writer->functions.addBoolean = &VQ_EventWriter_addBoolean;
  writer->functions.addRefValue = &VQ_EventWriter_addRefValue;
  writer->functions.addValue = &VQ_EventWriter_addValue;
  writer->functions.addDictValue = &VQ_EventWriter_addDictValue;
  writer->functions.addAny = &VQ_EventWriter_addAny;
  writer->functions.addOptional = &VQ_EventWriter_addOptional;
  writer->functions.toString = &VQ_EventWriter_toString;
  writer->functions.addUnformatted = &VQ_EventWriter_addUnformatted;
  writer->functions.addAnyType = &VQ_EventWriter_addAnyType;
  return writer;
}

// Frees the whole tree below the writer, since releasing an entry destroys its nested writer.
void VQ_EventWriter_dtor(VQ_EventWriter* writer) {
  if (writer == nullptr) return;
  vq_Vector_dtor(writer->keys);
  vq_Vector_dtor(writer->values);
  free(writer->typeName);
  free(writer);
}

void VQ_EventWriter_addInt(VQ_EventWriter* writer, int64_t value) {
  VQ_EventValue entry{};
  entry.kind = VQ_EVENT_VALUE_INTEGER;
  entry.payload.integer = value;
  append(writer, entry);
}

void VQ_EventWriter_addString(VQ_EventWriter* writer, const char* value) {
  VQ_EventValue entry{};
  entry.kind = VQ_EVENT_VALUE_STRING;
  // Null is stored as an empty string, so it renders as two quotes and takes up its place among
  // the values.
  entry.payload.string = strdup(value != nullptr ? value : "");
  vq_checkMemory(entry.payload.string);
  append(writer, entry);
}

void VQ_EventWriter_addFloat(VQ_EventWriter* writer, double value) {
  VQ_EventValue entry{};
  entry.kind = VQ_EVENT_VALUE_FLOAT;
  entry.payload.floating = value;
  append(writer, entry);
}

void VQ_EventWriter_addBoolean(VQ_EventWriter* writer, int value) {
  VQ_EventValue entry{};
  entry.kind = VQ_EVENT_VALUE_BOOLEAN;
  // Any value other than zero is stored as 1.
  entry.payload.boolean = value != 0 ? 1 : 0;
  append(writer, entry);
}

// Takes over the nested writer. Null is stored as a sequence and renders as "[]". The entry's kind
// is read from the nested writer now and later selects how it is rendered and released.
void VQ_EventWriter_addRefValue(VQ_EventWriter* writer, VQ_EventWriter* nested) {
  VQ_EventValue entry{};
  entry.kind = nested != nullptr ? nested->kind : VQ_EVENT_VALUE_SEQUENCE;
  entry.payload.writer = nested;
  append(writer, entry);
}

// For string kinds the payload is a pointer whose text is copied, so the caller keeps its own. For
// nested kinds it is a writer pointer whose ownership passes to this writer.
void VQ_EventWriter_addValue(VQ_EventWriter* writer, int kind, uint64_t payload) {
  append(writer, makeValue(kind, payload));
}

void VQ_EventWriter_addDictValue(VQ_EventWriter* writer, int keyKind, uint64_t key, int valueKind, uint64_t value) {
  // One key and one value are appended per call, which keeps a pair at the same index in both
  // vectors.
  appendTo(writer->keys, makeValue(keyKind, key));
  append(writer, makeValue(valueKind, value));
}

// The caller releases the result with free. The writer is unchanged and can be extended and
// rendered again. It must not be null, as its kind is read first.
char* VQ_EventWriter_toString(VQ_EventWriter* writer) {
  int length = writerLength(writer, writer->kind);
  char* text = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
  vq_checkMemory(text);
  int position = 0;
  buildWriter(writer, writer->kind, text, &position, length);
  text[position] = '\0';
  return text;
}

// Measuring half of a pair with buildString: a kind added or changed in one switch needs the same
// change in the other. Unknown kinds count 0 here and write nothing there.
int VQ_EventWriter_strlen(const VQ_EventValue* value, int kind) {
  char scratch[VQ_G_FMT_SIZE];
  switch (kind) {
    case VQ_EVENT_VALUE_INTEGER: {
      char digits[21];
      int length;
      formatInteger(value->payload.integer, digits, &length);
      return length;
    }
    case VQ_EVENT_VALUE_STRING: return stringLength(value->payload.string);
    case VQ_EVENT_VALUE_CHARACTER: {
      char text[2];
      characterText(text, value->payload.character);
      return stringLength(text);
    }
    case VQ_EVENT_VALUE_DECIMAL: {
      char text[VQ_DEC_STRING_SIZE];
      return static_cast<int>(strlen(decimalText(text, value->payload.decimal)));
    }
    case VQ_EVENT_VALUE_UNFORMATTED: return static_cast<int>(strlen(value->payload.string));
    case VQ_EVENT_VALUE_FLOAT: return static_cast<int>(strlen(vq_g_fmt(scratch, value->payload.floating)));
    // The lengths of "true" and "false".
    case VQ_EVENT_VALUE_BOOLEAN: return value->payload.boolean != 0 ? 4 : 5;
    case VQ_EVENT_VALUE_SEQUENCE:
    case VQ_EVENT_VALUE_DICTIONARY:
    // The kind is passed along so that a null nested writer can still be told apart as "[]" or
    // "{}".
    case VQ_EVENT_VALUE_EVENT: return writerLength(value->payload.writer, kind);
    default: return 0;
  }
}

// Writes at position and moves it on, so successive calls append to one buffer. No terminator is
// added; that is left to toString and valueToString.
void VQ_EventWriter_buildString(const VQ_EventValue* value, int kind, char* buffer, int* position, int limit) {
  char scratch[VQ_G_FMT_SIZE];
  switch (kind) {
    case VQ_EVENT_VALUE_INTEGER: {
      char digits[21];
      int length;
      const char* first = formatInteger(value->payload.integer, digits, &length);
      put(buffer, position, limit, first, length);
      break;
    }
    case VQ_EVENT_VALUE_STRING: buildStringValue(value->payload.string, buffer, position, limit); break;
    case VQ_EVENT_VALUE_CHARACTER: {
      char text[2];
      characterText(text, value->payload.character);
      buildStringValue(text, buffer, position, limit);
      break;
    }
    case VQ_EVENT_VALUE_DECIMAL: {
      char text[VQ_DEC_STRING_SIZE];
      decimalText(text, value->payload.decimal);
      put(buffer, position, limit, text, static_cast<int>(strlen(text)));
      break;
    }
    case VQ_EVENT_VALUE_UNFORMATTED:
      put(buffer, position, limit, value->payload.string, static_cast<int>(strlen(value->payload.string)));
      break;
    case VQ_EVENT_VALUE_FLOAT: {
      // The answered pointer is used, not scratch directly, just as in the measuring pass.
      const char* text = vq_g_fmt(scratch, value->payload.floating);
      put(buffer, position, limit, text, static_cast<int>(strlen(text)));
      break;
    }
    case VQ_EVENT_VALUE_BOOLEAN:
      if (value->payload.boolean != 0) {
        put(buffer, position, limit, "true", 4);
      } else {
        put(buffer, position, limit, "false", 5);
      }
      break;
    case VQ_EVENT_VALUE_SEQUENCE:
    case VQ_EVENT_VALUE_DICTIONARY:
    case VQ_EVENT_VALUE_EVENT: buildWriter(value->payload.writer, kind, buffer, position, limit); break;
    default: break;
  }
}

void VQ_EventWriter_addChar(VQ_EventWriter* writer, int value) {
  VQ_EventValue entry{};
  entry.kind = VQ_EVENT_VALUE_CHARACTER;
  entry.payload.character = static_cast<char>(value);
  append(writer, entry);
}

void VQ_EventWriter_addDecimal(VQ_EventWriter* writer, uint64_t value) {
  // The 64-bit decimal is held as given and turned into text during rendering, once in each pass.
  VQ_EventValue entry{};
  entry.kind = VQ_EVENT_VALUE_DECIMAL;
  entry.payload.decimal = value;
  append(writer, entry);
}

// The text goes out as it stands, without quotes or escapes, so it must already be valid in the
// event syntax. Null becomes an empty text.
void VQ_EventWriter_addUnformatted(VQ_EventWriter* writer, const char* value) {
  append(writer, makeValue(VQ_EVENT_VALUE_UNFORMATTED, reinterpret_cast<uintptr_t>(value)));
}

void VQ_EventWriter_addAnyType(VQ_EventWriter* writer, const char* value) { VQ_EventWriter_addUnformatted(writer, value); }

// Wraps the value as a type name and the value: the integer 5 renders as any(integer,5), and kind
// none as any(). The typeName argument is used for sequences and dictionaries, and as the fallback
// for events; the plain kinds have fixed names.
void VQ_EventWriter_addAny(VQ_EventWriter* writer, int kind, uint64_t payload, const char* typeName) {
  VQ_EventWriter* any = VQ_EventWriter_ctor(VQ_EVENT_VALUE_NONE, "any");
  if (kind != VQ_EVENT_VALUE_NONE) {
    const char* name = typeName;
    switch (kind) {
      case VQ_EVENT_VALUE_INTEGER: name = "integer"; break;
      case VQ_EVENT_VALUE_STRING:
      case VQ_EVENT_VALUE_CHARACTER:
      case VQ_EVENT_VALUE_UNFORMATTED: name = "string"; break;
      case VQ_EVENT_VALUE_FLOAT: name = "float"; break;
      case VQ_EVENT_VALUE_DECIMAL: name = "decimal"; break;
      case VQ_EVENT_VALUE_BOOLEAN: name = "boolean"; break;
      case VQ_EVENT_VALUE_EVENT: {
        const auto* nested = reinterpret_cast<const VQ_EventWriter*>(static_cast<uintptr_t>(payload));
        // A nested event supplies its own type name. One whose name begins with "optional" does
        // not, and the caller's typeName is kept.
        if (nested != nullptr && nested->typeName != nullptr && strncmp(nested->typeName, "optional", 8) != 0) {
          name = nested->typeName;
        }
        break;
      }
      default: break;
    }
    // The name has to go in before the value, as entries render in the order they were added. It
    // is copied, so a name borrowed from the nested writer stays with that writer.
    VQ_EventWriter_addUnformatted(any, name);
    append(any, makeValue(kind, payload));
  }
  VQ_EventValue entry{};
  // The entry is marked as an event although the inner writer's kind is none. With kind none,
  // rendering would skip the entry and releaseValue would not destroy the writer; addRefValue
  // copies the inner kind, so it cannot be used here.
  entry.kind = VQ_EVENT_VALUE_EVENT;
  entry.payload.writer = any;
  append(writer, entry);
}

// An absent value renders as optional() and a present 5 as optional(5). The entry is marked as an
// event for the same reason as in addAny.
void VQ_EventWriter_addOptional(VQ_EventWriter* writer, int kind, uint64_t payload) {
  VQ_EventWriter* optional = VQ_EventWriter_ctor(VQ_EVENT_VALUE_NONE, "optional");
  if (kind != VQ_EVENT_VALUE_NONE) append(optional, makeValue(kind, payload));
  VQ_EventValue entry{};
  entry.kind = VQ_EVENT_VALUE_EVENT;
  entry.payload.writer = optional;
  append(writer, entry);
}

// These are the kinds whose payload is a nested writer, the same ones for which releaseValue
// destroys it.
bool VQ_EventWriterIsReferenceType(const VQ_EventValue* value) {
  return value->kind == VQ_EVENT_VALUE_SEQUENCE || value->kind == VQ_EVENT_VALUE_DICTIONARY ||
         value->kind == VQ_EVENT_VALUE_EVENT;
}

// Renders a single entry the way toString renders a writer, measuring and then writing. The caller
// releases the text with free.
char* valueToString(const VQ_EventValue* value) {
  int length = VQ_EventWriter_strlen(value, value->kind);
  char* text = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
  vq_checkMemory(text);
  int position = 0;
  VQ_EventWriter_buildString(value, value->kind, text, &position, length);
  // The index is held to length, the last byte of the allocation.
  text[position < length ? position : length] = '\0';
  return text;
}

}  // extern "C"
