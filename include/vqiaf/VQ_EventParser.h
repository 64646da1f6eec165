/* VQ_EventParser: reads the engine's text form of a value (an event
 * "Type(f1,f2,...)", a sequence "[...]", a dictionary "{k:v,...}", an
 * "any(type,value)" or "optional(value)", a string or a scalar) lazily:
 * top-level fields are found only as far as a getter needs, each at most
 * once, and nested values are read through child parsers.
 *
 * kind is 1 for a string, 3 for a number, 5 for a boolean, 6 sequence,
 * 7 dictionary and 8 for an event and everything else bracketed or not
 * recognised (typeName then holds the text before its "("). A scalar is
 * read with index 0.
 *
 * The parser never reports errors: a missing field reads as 0, 0.0, false,
 * the empty string or null, and a text without its closing bracket makes
 * getNumberElements answer -1. The getters of the next-field form read the
 * field at the next index and then advance it, whether or not it existed.
 *
 * Ownership: the text is the caller's and must outlive the parser and its
 * children; the parser owns its field records, decoded strings and child
 * parsers, which VQ_EventParser_dtor frees. Strings and children handed
 * out live as long as the parser.
 *
 * Thread safety: a parser and its children are used by one thread at a
 * time (getters fill caches). */
#ifndef VQIAF_VQ_EVENTPARSER_H
#define VQIAF_VQ_EVENTPARSER_H

#include <stdbool.h>
#include <stdint.h>

#include "vqcommon/vq_vector.h"
#include "vqiaf/vq_iaf_export.h"

VQ_IAF_BEGIN_DECLS

struct VQ_EventParser;

/* One field found so far; indexes into the text, end excluded. */
typedef struct VQ_EventParserField {
  struct VQ_EventParser* child;      /* of the field, or of a dictionary entry's key */
  struct VQ_EventParser* valueChild; /* of a dictionary entry's value */
  char* text;                        /* cache of getString or getAnyType */
  int32_t start;
  int32_t end;
  int32_t colon; /* a dictionary entry's ':'; start when there is none */
} VQ_EventParserField;

typedef struct VQ_EventParserFunctions {
  int64_t (*getNextInt)(struct VQ_EventParser* parser);
  const char* (*getNextString)(struct VQ_EventParser* parser);
  double (*getNextFloat)(struct VQ_EventParser* parser);
  uint64_t (*getNextDecimal)(struct VQ_EventParser* parser);
  bool (*getNextBoolean)(struct VQ_EventParser* parser);
  struct VQ_EventParser* (*getNextRefValue)(struct VQ_EventParser* parser);
  struct VQ_EventParser* (*getNextDictPair)(struct VQ_EventParser* parser, struct VQ_EventParser** key,
                                            struct VQ_EventParser** value);
  int (*getNumberElements)(struct VQ_EventParser* parser);
  int64_t (*getInt)(struct VQ_EventParser* parser, int index);
  const char* (*getString)(struct VQ_EventParser* parser, int index);
  double (*getFloat)(struct VQ_EventParser* parser, int index);
  uint64_t (*getDecimal)(struct VQ_EventParser* parser, int index);
  bool (*getBoolean)(struct VQ_EventParser* parser, int index);
  struct VQ_EventParser* (*getRefValue)(struct VQ_EventParser* parser, int index);
  struct VQ_EventParser* (*getDictPair)(struct VQ_EventParser* parser, int index, struct VQ_EventParser** key,
                                        struct VQ_EventParser** value);
  const char* (*getAnyType)(struct VQ_EventParser* parser, int index);
  const char* (*getNextAnyType)(struct VQ_EventParser* parser);
  bool (*isOptionalEmpty)(struct VQ_EventParser* parser);
} VQ_EventParserFunctions;

typedef struct VQ_EventParser {
  int32_t kind;
  char* typeName;     /* owned; kind 8 only */
  Vector* fields;     /* of VQ_EventParserField*; a null entry after the last marks the closing bracket */
  const char* text;   /* the whole text, shared with the children */
  int32_t contentStart;
  int32_t leadingBlanks;
  int32_t limit;      /* scanning stops here */
  int32_t next;       /* the field the next-field getters read */
  struct VQ_EventParser* parent; /* itself at top level */
  unsigned char ended; /* the text ended before the closing bracket */
  VQ_EventParserFunctions functions;
} VQ_EventParser;

VQ_IAF_API VQ_EventParser* VQ_EventParser_ctor(const char* text);
/* A parser of parent's text from start, limited to end. */
VQ_IAF_API VQ_EventParser* VQ_EventParser_ctor_child(VQ_EventParser* parent, int start, int end);
/* A null parser is ignored. */
VQ_IAF_API void VQ_EventParser_dtor(VQ_EventParser* parser);
/* Finds fields up to index: false when it exists, true when the content
 * ended first. */
VQ_IAF_API bool VQ_EventParser_ensureHaveField(VQ_EventParser* parser, int index);

VQ_IAF_API int64_t VQ_EventParser_getNextInt(VQ_EventParser* parser);
VQ_IAF_API const char* VQ_EventParser_getNextString(VQ_EventParser* parser);
VQ_IAF_API double VQ_EventParser_getNextFloat(VQ_EventParser* parser);
VQ_IAF_API uint64_t VQ_EventParser_getNextDecimal(VQ_EventParser* parser);
VQ_IAF_API bool VQ_EventParser_getNextBoolean(VQ_EventParser* parser);
VQ_IAF_API VQ_EventParser* VQ_EventParser_getNextRefValue(VQ_EventParser* parser);
VQ_IAF_API VQ_EventParser* VQ_EventParser_getNextDictPair(VQ_EventParser* parser, VQ_EventParser** key,
                                                          VQ_EventParser** value);
/* The number of fields, or -1 when the text ends before the closing bracket. */
VQ_IAF_API int VQ_EventParser_getNumberElements(VQ_EventParser* parser);
VQ_IAF_API int64_t VQ_EventParser_getInt(VQ_EventParser* parser, int index);
/* The decoded string ("\n", "\t", "\r" and "\x" for any other x); "" when
 * there is no such field. */
VQ_IAF_API const char* VQ_EventParser_getString(VQ_EventParser* parser, int index);
VQ_IAF_API double VQ_EventParser_getFloat(VQ_EventParser* parser, int index);
/* The decimal library's reading of the field, rounded to nearest. */
VQ_IAF_API uint64_t VQ_EventParser_getDecimal(VQ_EventParser* parser, int index);
/* True when the field begins with "true". */
VQ_IAF_API bool VQ_EventParser_getBoolean(VQ_EventParser* parser, int index);
VQ_IAF_API VQ_EventParser* VQ_EventParser_getRefValue(VQ_EventParser* parser, int index);
/* Parsers of a dictionary entry's key and value into *key and *value (both
 * null when there is no such entry); answers the value's. */
VQ_IAF_API VQ_EventParser* VQ_EventParser_getDictPair(VQ_EventParser* parser, int index, VQ_EventParser** key,
                                                      VQ_EventParser** value);
/* The raw text of the field (an any value's type name at index 0); null
 * when there is none. */
VQ_IAF_API const char* VQ_EventParser_getAnyType(VQ_EventParser* parser, int index);
VQ_IAF_API const char* VQ_EventParser_getNextAnyType(VQ_EventParser* parser);
/* True when an optional value holds nothing; false when its text ended
 * before the closing bracket. */
VQ_IAF_API bool VQ_EventParser_isOptionalEmpty(VQ_EventParser* parser);

/* The value kind a type name of an any value names: null 10, "integer" 0,
 * "string" 1, "float" 3, "decimal" 4, "boolean" 5, "sequence" 6,
 * "dictionary" 7 (each as a prefix), anything else 8. */
VQ_IAF_API int VQ_EventParser_toType(const char* typeName);
/* True for ' ', ')', ',', ':', ']' and '}'. */
VQ_IAF_API bool isSeparator(char c);

VQ_IAF_END_DECLS

#endif
