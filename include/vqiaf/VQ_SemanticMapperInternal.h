/* The semantic mapper: the adapter's translator between the normalised
 * events of codecs and the event texts of engines, by the rules of the
 * configuration's mapping section (SemanticMapperProperties).
 *
 * Downstream, a codec's decoder hands a normalised event to the
 * codec-facing object (VQ_SemanticMapper, sendNormalisedEvent); the mapper
 * picks the event types whose downstream id rules it passes, writes an
 * event text for each and sends it through the engine client layer.
 * Upstream, the engine client layer hands every event received from an
 * engine to the internal table's sendVeloqEvent; the mapper parses it by
 * the rules of its name and hands a normalised event to the encoder
 * attached to each matching type.
 *
 * One mapper exists per adapter. Calling order: VQ_SemanticMapperInternal_ctor;
 * give the handle to the engine client layer (vq_hlecInit,
 * vq_hlecConfigure) and call setVeloqTransport (which injects the event
 * definitions into the engines and opens the unmapped-event logs); give it
 * to the codec manager, which attaches encoders (addEventEncoder) and hands
 * the codec-facing object to decoders; then events flow. updateProperties
 * replaces the rules at any later time; VQ_SemanticMapperInternal_dtor
 * ends it. The properties belong to the configuration, which must keep
 * them alive while they are in force.
 *
 * Both function tables' slot orders are part of the adapter interface.
 * Every entry takes its own object first.
 *
 * Thread safety: translations run concurrently on the engine client's
 * receiving threads and on decoder threads. They read the rules, the name
 * index, the downstream types and the encoders under the read side of the
 * mapper's reader/writer lock; updateProperties, setVeloqTransport,
 * addEventEncoder and removeEventEncoder take its write side, so they may
 * run while events are translated. Event texts and definitions are made
 * under the lock and sent or injected after it is released, so an engine
 * connection's receiving thread calling back into the mapper never waits
 * on a sender that holds the lock. Each thread has its own last error. */
#ifndef VQIAF_VQ_SEMANTICMAPPERINTERNAL_H
#define VQIAF_VQ_SEMANTICMAPPERINTERNAL_H

#include <stdint.h>

#include "vqcommon/vq_buffer.h"
#include "vqcommon/vq_timestampset.h"
#include "vqengineclient/engine_client.h"
#include "vqiaf/VQ_NormalisedEvent.h"
#include "vqiaf/vq_ConfigFile.h"
#include "vqiaf/vq_iaf_export.h"

VQ_IAF_BEGIN_DECLS

/* Results of the mapper's entries. */
typedef int32_t VQ_SemanticMapperError;
enum {
  VQ_SEMANTIC_MAPPER_SUCCESS = 0,
  /* The event is not mapped, or the mapper has no engine client. */
  VQ_SEMANTIC_MAPPER_NOT_MAPPED = 1,
  /* Mapped but not delivered, or a normalised event not identified. */
  VQ_SEMANTIC_MAPPER_NOT_DELIVERED = 2,
  /* Rules refused or invalid. */
  VQ_SEMANTIC_MAPPER_INVALID_RULES = 3
};

/* The names of the two fields an event definition may end with. */
VQ_IAF_API extern const char* const PAYLOAD_FIELD_NAME;   /* "__payload" */
VQ_IAF_API extern const char* const TIMESTAMP_FIELD_NAME; /* "__timestamps" */

/* The mapper's status text is static ("Started"). */
typedef struct SemanticMapperStatus {
  const char* status;
  int32_t downstreamCount; /* configured types that are downstream-capable */
  int32_t upstreamCount;   /* configured types that are upstream-capable */
} SemanticMapperStatus;

struct SemanticMapperState; /* the library's own */
struct HighLevelEngineClient;
struct VQ_EventEncoder; /* a codec's encoder (the codec interface) */
typedef struct SemanticMapperInternal SemanticMapperInternal;
typedef struct VQ_SemanticMapper VQ_SemanticMapper;

/* The internal table, in slot order. */
typedef struct SemanticMapperInternalFunctions {
  /* Checks and installs new rules: 0, or 3 with the old rules kept. */
  VQ_SemanticMapperError (*updateProperties)(SemanticMapperInternal* mapper, SemanticMapperProperties* properties);
  /* An event from an engine (its text and channel); timestamps may be
   * null and are taken over. The result of upstream translation. */
  VQ_SemanticMapperError (*sendVeloqEvent)(SemanticMapperInternal* mapper, VQ_Event_Stubs* event,
                                           VQ_TimestampSet* timestamps);
  /* Sets the engine client once (a second call is refused with an ERROR
   * line) and then runs initialiseEngines. */
  void (*setVeloqTransport)(SemanticMapperInternal* mapper, struct HighLevelEngineClient* client);
  /* Injects the definitions of injected types, once per full name, and
   * opens the unmapped-event logs; returns 0. */
  VQ_SemanticMapperError (*initialiseEngines)(SemanticMapperInternal* mapper);
  /* Attaches encoder to every type whose encoder name is codecName. */
  void (*addEventEncoder)(SemanticMapperInternal* mapper, const char* codecName, struct VQ_EventEncoder* encoder);
  void (*removeEventEncoder)(SemanticMapperInternal* mapper, const char* codecName);
  /* Flush the unmapped-event logs when open; return 0. */
  VQ_SemanticMapperError (*flushDownstream)(SemanticMapperInternal* mapper);
  VQ_SemanticMapperError (*flushUpstream)(SemanticMapperInternal* mapper);
  /* The calling thread's last error, or "Success"; valid until the
   * thread's next failing call. */
  const char* (*getLastError)(SemanticMapperInternal* mapper);
  void (*getStatus)(SemanticMapperInternal* mapper, SemanticMapperStatus* status);
  /* Appends the definitions of every mapped type of properties, grouped
   * by package. */
  void (*dumpEvents)(SemanticMapperInternal* mapper, SemanticMapperProperties* properties, CStringBuffer* out);
} SemanticMapperInternalFunctions;

/* The codec-facing table, in slot order. */
typedef struct VQ_SemanticMapperFunctions {
  /* Translates downstream and sends the events to the engines; event and
   * timestamps (which may be null) are taken over. */
  VQ_SemanticMapperError (*sendNormalisedEvent)(VQ_SemanticMapper* mapper, VQ_NormalisedEvent* event,
                                                VQ_TimestampSet* timestamps);
  /* Translates upstream without sending: *events becomes a new array
   * ended by null (free it with freeNormalizedArray). channel may be
   * null. 0 on success, 2 on any failure. */
  VQ_SemanticMapperError (*parseVeloqEvent)(VQ_SemanticMapper* mapper, const char* text, const char* channel,
                                            VQ_NormalisedEvent*** events);
  /* Frees an array ended by null, and each event too when destroy is set;
   * returns 0. */
  VQ_SemanticMapperError (*freeNormalizedArray)(VQ_SemanticMapper* mapper, VQ_NormalisedEvent** events,
                                                unsigned char destroy);
  /* Translates downstream without sending: *events and *channels become
   * new arrays ended by null, pairwise (free them with freeStringArray).
   * event is taken over. */
  VQ_SemanticMapperError (*createVeloqEventStrings)(VQ_SemanticMapper* mapper, VQ_NormalisedEvent* event,
                                                    char*** events, char*** channels);
  /* Frees an array ended by null, and each text too when destroy is set;
   * returns 0. */
  VQ_SemanticMapperError (*freeStringArray)(VQ_SemanticMapper* mapper, char** texts, unsigned char destroy);
  /* The owner's getLastError. */
  const char* (*getLastError)(VQ_SemanticMapper* mapper);
} VQ_SemanticMapperFunctions;

/* The handle every internal entry takes. */
struct SemanticMapperInternal {
  struct SemanticMapperState* state;
  const SemanticMapperInternalFunctions* functions;
  VQ_SemanticMapper* mapper; /* the codec-facing object */
};

/* The object codecs receive. */
struct VQ_SemanticMapper {
  SemanticMapperInternal* owner;
  const VQ_SemanticMapperFunctions* functions;
};

/* A new mapper over properties (kept, not copied), or null with
 * *errorCode 3 and *errorText a heap text (the caller frees it with free)
 * naming the first rule refused. creator is kept and not used. */
VQ_IAF_API SemanticMapperInternal* VQ_SemanticMapperInternal_ctor(void* creator, SemanticMapperProperties* properties,
                                                                 VQ_SemanticMapperError* errorCode, char** errorText);
/* Frees the mapper, its indexes and its tables; not the properties. Null
 * is ignored. */
VQ_IAF_API void VQ_SemanticMapperInternal_dtor(SemanticMapperInternal* mapper);
/* The two event types every mapper sends its connection notices as
 * (AdapterConnectionClosed, AdapterConnectionOpened in package
 * com.veloq.adapters), made once per process: an array ended by null. */
VQ_IAF_API SemanticMapperEventType** getPredefinedInternalEventTypes(void);

VQ_IAF_END_DECLS

#endif
