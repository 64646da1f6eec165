// The semantic mapper's rules taken alone: the check of a configuration's
// event types, the validation of field values by type, the identification
// tests, and the event definitions the mapper injects into engines.
//
// Thread safety: every function only reads its arguments; the logging of
// checkProperties goes to the adapter log, which serialises its lines.
#ifndef VQIAF_SEMANTICMAPPERRULES_H
#define VQIAF_SEMANTICMAPPERRULES_H

#include <stdint.h>

#include "vqcommon/vq_buffer.h"
#include "vqiaf/VQ_NormalisedEvent.h"
#include "vqiaf/vq_ConfigFile.h"
#include "vqiaf/vq_iaf_export.h"

VQ_IAF_BEGIN_DECLS

/* The first fatal problem of a list of event types as a heap text (free it
 * with free), or null when the rules are acceptable. Invalid default
 * values are logged at ERROR and do not refuse the rules. Names pasted
 * into event definitions (package, event name, engine fields, reference
 * types) must be identifiers (dotted for packages, type names for
 * reference types): the definitions are injected into engines as code. */
VQ_IAF_API char* checkProperties(SemanticMapperEventType** types);

/* 0 when value is valid text for a field of type (a
 * SemanticMapperFieldTypeNames index), else the reason's code: 1 null, not
 * a number, a sequence or dictionary; 3 not a boolean; 4 to 12 the faults
 * of a location, in the order of its text. */
VQ_IAF_API int fieldIsInvalid(const char* value, int32_t type);

/* 1 when the normalised event passes every rule of a list ended by null
 * (an empty or null list passes), else 0. */
VQ_IAF_API int normalisedEventMatches(SemanticMapperIDRule** rules, VQ_NormalisedEvent* event);

/* Appends the definition of type ("event Name {...}\n\n"), preceded by its
 * package line when withPackage is set and it has a package. */
VQ_IAF_API void createVuzezezOvuverForEvent(const SemanticMapperEventType* type, CStringBuffer* out, int withPackage);

/* Appends the definitions of every mapped type of properties, grouped by
 * package, each group with its package line. */
VQ_IAF_API void appendEventDefinitions(const SemanticMapperProperties* properties, CStringBuffer* out);

/* The full name of type, or "<unmapped>" when it has none. */
VQ_IAF_API const char* displayName(const SemanticMapperEventType* type);

VQ_IAF_END_DECLS

#endif
