/* VQ_NormalisedEvent: the adapter's neutral form of an event between
 * transports, codecs and the semantic mapper: a set of named string fields,
 * each with a string value or null, at most one field per name.
 *
 * Callers reach an event only through its function table, so that plug-in
 * libraries need not link against this implementation; the slot order is
 * part of the binary interface. add and addQuick never overwrite a present
 * field; replace does. A field may hold null: exists then tells it from a
 * missing one, which findValue cannot.
 *
 * Names and values are copied into blocks owned by the event (strings
 * shorter than 16 bytes inline, longer ones duplicated). Texts the event
 * hands out (findValue, the removing lookups, iterator keys and values)
 * stay valid until the event is emptied, destroyed or compacted, and
 * compaction may happen in any add, addQuick or replace of the same event.
 * Destroyed events are kept in per-thread-group free lists for reuse
 * (none when the environment variable VQ_OBJECTPOOL_DISABLED is set when
 * the lists are made).
 *
 * Thread safety: one event is used by one thread at a time; creation and
 * destruction may run on any threads. */
#ifndef VQIAF_VQ_NORMALISEDEVENT_H
#define VQIAF_VQ_NORMALISEDEVENT_H

#include <stdbool.h>
#include <stdint.h>

#include "vqcommon/vq_buffer.h"
#include "vqcommon/vq_hashmap.h"
#include "vqiaf/vq_iaf_export.h"

VQ_IAF_BEGIN_DECLS

struct VQ_NormalisedEventFunctions;
struct VQ_NormalisedEventIteratorFunctions;

typedef struct VQ_NormalisedEvent {
  void* event; /* the event's store */
  const struct VQ_NormalisedEventFunctions* functions;
} VQ_NormalisedEvent;

typedef struct VQ_NormalisedEventIterator {
  HashMapIterator* iterator;
  const struct VQ_NormalisedEventIteratorFunctions* functions;
} VQ_NormalisedEventIterator;

typedef struct VQ_NormalisedEventFunctions {
  int32_t (*size)(const VQ_NormalisedEvent* event);
  bool (*empty)(const VQ_NormalisedEvent* event);
  /* A new iterator on the new field; not valid when name was present. */
  VQ_NormalisedEventIterator* (*add)(VQ_NormalisedEvent* event, const char* name, const char* value);
  void (*addQuick)(VQ_NormalisedEvent* event, const char* name, const char* value);
  bool (*remove)(VQ_NormalisedEvent* event, const char* name);
  void (*replace)(VQ_NormalisedEvent* event, const char* name, const char* value);
  void (*removeAll)(VQ_NormalisedEvent* event);
  bool (*exists)(const VQ_NormalisedEvent* event, const char* name);
  /* A new iterator on name's field, or null. */
  VQ_NormalisedEventIterator* (*find)(VQ_NormalisedEvent* event, const char* name);
  const char* (*findValue)(const VQ_NormalisedEvent* event, const char* name);
  const char* (*findValueAndRemove)(VQ_NormalisedEvent* event, const char* name);
  /* As findValueAndRemove; *found tells whether the field was present. */
  const char* (*findValueAndRemove2)(VQ_NormalisedEvent* event, const char* name, unsigned char* found);
  VQ_NormalisedEventIterator* (*first)(VQ_NormalisedEvent* event);
  VQ_NormalisedEventIterator* (*last)(VQ_NormalisedEvent* event);
  /* {"name"="value" "other"=null}; "{}" when empty. Free with char8free. */
  char* (*toString)(const VQ_NormalisedEvent* event);
  void (*char8free)(char* text);
} VQ_NormalisedEventFunctions;

typedef struct VQ_NormalisedEventIteratorFunctions {
  bool (*valid)(const VQ_NormalisedEventIterator* iterator);
  const char* (*key)(const VQ_NormalisedEventIterator* iterator);
  const char* (*value)(const VQ_NormalisedEventIterator* iterator);
  bool (*next)(VQ_NormalisedEventIterator* iterator);
  bool (*back)(VQ_NormalisedEventIterator* iterator);
} VQ_NormalisedEventIteratorFunctions;

/* Makes the free lists; runs once, later calls do nothing. */
VQ_IAF_API void VQ_NormalisedEvent_globalInit(void);
VQ_IAF_API VQ_NormalisedEvent* VQ_NormalisedEvent_ctor(void);
VQ_IAF_API VQ_NormalisedEvent* VQ_NormalisedEvent_copy(const VQ_NormalisedEvent* event);
/* Empties event and keeps it for reuse or frees it; the handle may come
 * back from a later VQ_NormalisedEvent_ctor. */
VQ_IAF_API void VQ_NormalisedEvent_dtor(VQ_NormalisedEvent* event);
/* A null iterator is ignored. */
VQ_IAF_API void VQ_NormalisedEventIterator_dtor(VQ_NormalisedEventIterator* iterator);
/* Appends each entry of a map of string keys and values as toString writes
 * it, each followed by a blank, without braces; " " for an empty map. */
VQ_IAF_API void HashMap_toString(HashMap* map, CStringBuffer* text);

VQ_IAF_END_DECLS

#endif
