// The forms in which the semantic mapper carries the fields no rule maps
// ("__payload": a string of escaped key=value; pairs, or a dictionary of
// strings) and the timestamps of an event ("__timestamps": a dictionary of
// integer ids and float times) inside engine event texts.
//
// Thread safety: none needed; each function works on its arguments only.
#ifndef VQIAF_SEMANTICMAPPERPAYLOAD_H
#define VQIAF_SEMANTICMAPPERPAYLOAD_H

#include "vqcommon/vq_buffer.h"
#include "vqcommon/vq_timestampset.h"
#include "vqiaf/VQ_NormalisedEvent.h"
#include "vqiaf/vq_iaf_export.h"

VQ_IAF_BEGIN_DECLS

/* Puts each pair of a string payload (its engine escaping already undone)
 * into event with replace: "k=v;" a value, "k;" or a final "k" null, "k=;"
 * the empty value; "\\", "\;" and "\=" stand for their second character.
 * Null on success, else the static text "Invalid escape code" (the pairs
 * put before the fault stay). */
VQ_IAF_API const char* parsePayload(const char* payload, VQ_NormalisedEvent* event);
/* Appends the string payload of every field of event, in its iteration
 * order, escaped for an engine string (without the quotes). Keys holding
 * "=" or ";" cannot be read back: they are left out with a WARN line. */
VQ_IAF_API void appendVeloqEventPayload(VQ_NormalisedEvent* event, CStringBuffer* out);
/* Appends every field of event as a dictionary<string,string> text; null
 * values as empty strings. */
VQ_IAF_API void appendVeloqEventDictPayload(VQ_NormalisedEvent* event, CStringBuffer* out);
/* Puts each entry of a dictionary text into event with replace; returns 0. */
VQ_IAF_API int parseDictPayload(const char* dictionary, VQ_NormalisedEvent* event);
/* Adds each entry of a dictionary<integer,float> text to timestamps;
 * returns 0. */
VQ_IAF_API int parseTimestamp(const char* dictionary, VQ_TimestampSet* timestamps);
/* Appends the entries of timestamps (a new empty set when null) as the
 * inside of a dictionary text: the set's text without its braces. */
VQ_IAF_API void appendVeloqTimestamps(VQ_TimestampSet* timestamps, CStringBuffer* out);

VQ_IAF_END_DECLS

#endif
