/* VQ_EventWriter: builds the engine's text form of an event (the type name
 * and its fields in parentheses, sequences in square brackets, strings in
 * double quotes) from values added in order, and renders the whole text on
 * request, measuring its exact length first.
 *
 * The object carries its operations in a table of function pointers, so
 * that code in other libraries and in plug-ins can fill a writer without
 * linking against this implementation. The slot order is part of the
 * binary interface.
 *
 * Ownership: a writer owns its values, their copied strings and every
 * nested writer handed to it with addRefValue; VQ_EventWriter_dtor frees
 * them all. toString answers a new string that the caller frees with free.
 *
 * Thread safety: a writer is used by one thread at a time. */
#ifndef VQIAF_VQ_EVENTWRITER_H
#define VQIAF_VQ_EVENTWRITER_H

#include <stdbool.h>
#include <stdint.h>

#include "vqcommon/vq_vector.h"
#include "vqiaf/vq_iaf_export.h"

VQ_IAF_BEGIN_DECLS

/* Value kinds, shared with the event parser. */
enum EventValueKind {
  VQ_EVENT_VALUE_INTEGER = 0,
  VQ_EVENT_VALUE_STRING = 1,
  VQ_EVENT_VALUE_CHARACTER = 2,
  VQ_EVENT_VALUE_FLOAT = 3,
  VQ_EVENT_VALUE_DECIMAL = 4,
  VQ_EVENT_VALUE_BOOLEAN = 5,
  VQ_EVENT_VALUE_SEQUENCE = 6,
  VQ_EVENT_VALUE_DICTIONARY = 7,
  VQ_EVENT_VALUE_EVENT = 8,
  VQ_EVENT_VALUE_UNFORMATTED = 9,
  VQ_EVENT_VALUE_NONE = 10
};

struct VQ_EventWriter;

typedef union VQ_EventValuePayload {
  int64_t integer;
  char* string;
  char character;
  double floating;
  uint64_t decimal;
  unsigned char boolean;
  struct VQ_EventWriter* writer;
} VQ_EventValuePayload;

/* One added value: its payload and its kind. */
typedef struct VQ_EventValue {
  VQ_EventValuePayload payload;
  int32_t kind;
} VQ_EventValue;

typedef struct VQ_EventWriterFunctions {
  void (*addInt)(struct VQ_EventWriter* writer, int64_t value);
  void (*addString)(struct VQ_EventWriter* writer, const char* value);
  void (*addChar)(struct VQ_EventWriter* writer, int value);
  void (*addFloat)(struct VQ_EventWriter* writer, double value);
  void (*addDecimal)(struct VQ_EventWriter* writer, uint64_t value);
  void (*addBoolean)(struct VQ_EventWriter* writer, int value);
  void (*addRefValue)(struct VQ_EventWriter* writer, struct VQ_EventWriter* nested);
  void (*addValue)(struct VQ_EventWriter* writer, int kind, uint64_t payload);
  void (*addDictValue)(struct VQ_EventWriter* writer, int keyKind, uint64_t key, int valueKind, uint64_t value);
  void (*addAny)(struct VQ_EventWriter* writer, int kind, uint64_t payload, const char* typeName);
  void (*addOptional)(struct VQ_EventWriter* writer, int kind, uint64_t payload);
  char* (*toString)(struct VQ_EventWriter* writer);
  void (*addUnformatted)(struct VQ_EventWriter* writer, const char* value);
  void (*addAnyType)(struct VQ_EventWriter* writer, const char* value);
} VQ_EventWriterFunctions;

typedef struct VQ_EventWriter {
  int32_t kind;        /* 6 sequence, 7 dictionary, 8 event, 10 inner writer of any/optional */
  char* typeName;      /* owned; null for a sequence or dictionary */
  Vector* keys;        /* of VQ_EventValue*, dictionaries only */
  Vector* values;      /* of VQ_EventValue* */
  VQ_EventWriterFunctions functions;
} VQ_EventWriter;

/* A new writer of kind (8 an event of the type typeName, 6 a sequence, 7 a
 * dictionary);
 * typeName is copied. Ends the process through the allocator's
 * out-of-memory path when memory runs out. */
VQ_IAF_API VQ_EventWriter* VQ_EventWriter_ctor(int kind, const char* typeName);
/* Frees writer, its values and nested writers; a null writer is ignored. */
VQ_IAF_API void VQ_EventWriter_dtor(VQ_EventWriter* writer);

VQ_IAF_API void VQ_EventWriter_addInt(VQ_EventWriter* writer, int64_t value);
/* Appends a copy of value; a null value is written as the empty string. */
VQ_IAF_API void VQ_EventWriter_addString(VQ_EventWriter* writer, const char* value);
VQ_IAF_API void VQ_EventWriter_addFloat(VQ_EventWriter* writer, double value);
VQ_IAF_API void VQ_EventWriter_addBoolean(VQ_EventWriter* writer, int value);
/* Appends nested with its own kind; writer takes it over. */
VQ_IAF_API void VQ_EventWriter_addRefValue(VQ_EventWriter* writer, VQ_EventWriter* nested);
/* Appends a value of any kind from its 64-bit payload: a string payload
 * (a char*) is copied, a nested writer taken over, others held as given. */
VQ_IAF_API void VQ_EventWriter_addValue(VQ_EventWriter* writer, int kind, uint64_t payload);
/* Appends one pair of a dictionary writer, each copied as addValue does;
 * pairs render "key:value" in the order added. */
VQ_IAF_API void VQ_EventWriter_addDictValue(VQ_EventWriter* writer, int keyKind, uint64_t key, int valueKind,
                                            uint64_t value);
/* The writer rendered as a value of its own kind, as a new string. */
VQ_IAF_API char* VQ_EventWriter_toString(VQ_EventWriter* writer);

/* Exact length of value's text, without terminator. */
VQ_IAF_API int VQ_EventWriter_strlen(const VQ_EventValue* value, int kind);
/* Writes value's text into buffer from *position, never at or past limit,
 * and advances *position by what it wrote. */
VQ_IAF_API void VQ_EventWriter_buildString(const VQ_EventValue* value, int kind, char* buffer, int* position, int limit);

/* Appends a character, written as a one-character string (escaped as
 * strings are). */
VQ_IAF_API void VQ_EventWriter_addChar(VQ_EventWriter* writer, int value);
/* Appends a 64-bit decimal (binary-integer encoding), written as the decimal
 * library's text. */
VQ_IAF_API void VQ_EventWriter_addDecimal(VQ_EventWriter* writer, uint64_t value);
/* Appends a copy of value, written as it stands. */
VQ_IAF_API void VQ_EventWriter_addUnformatted(VQ_EventWriter* writer, const char* value);
/* As addUnformatted: the type name part of an any value. */
VQ_IAF_API void VQ_EventWriter_addAnyType(VQ_EventWriter* writer, const char* value);
/* Appends "any(type,value)", or "any()" for kind 10. type is the kind's
 * name ("integer", "string", "float", "decimal", "boolean") for scalars,
 * typeName for sequences and dictionaries, the nested event's own type name
 * for events (typeName when that begins with "optional"). The payload is
 * taken as addValue takes it. */
VQ_IAF_API void VQ_EventWriter_addAny(VQ_EventWriter* writer, int kind, uint64_t payload, const char* typeName);
/* Appends "optional(value)", or "optional()" for kind 10. */
VQ_IAF_API void VQ_EventWriter_addOptional(VQ_EventWriter* writer, int kind, uint64_t payload);

/* True for sequences, dictionaries and events. */
VQ_IAF_API bool VQ_EventWriterIsReferenceType(const VQ_EventValue* value);
/* value's text as a new string (freed with free). */
VQ_IAF_API char* valueToString(const VQ_EventValue* value);

VQ_IAF_END_DECLS

#endif
