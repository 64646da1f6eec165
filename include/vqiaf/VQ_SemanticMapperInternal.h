/* The semantic mapper's internal handle, as the engine client layer sees
 * it: a record of the mapper's state, its internal function table and its
 * codec-facing object. Every event received from an engine goes to the
 * table's sendVeloqEvent entry (slot 1), which takes the timestamp set
 * over. The table's order is part of the adapter interface.
 *
 * Thread safety: the mapper's own; the engine client layer calls
 * sendVeloqEvent from the receiving connections' threads. */
#ifndef VQIAF_VQ_SEMANTICMAPPERINTERNAL_H
#define VQIAF_VQ_SEMANTICMAPPERINTERNAL_H

#include <stdint.h>

#include "vqcommon/vq_timestampset.h"
#include "vqengineclient/engine_client.h"
#include "vqiaf/vq_ConfigFile.h"
#include "vqiaf/vq_iaf_export.h"

VQ_IAF_BEGIN_DECLS

typedef int32_t VQ_SemanticMapperError;

typedef struct SemanticMapperInternal SemanticMapperInternal;

/* The first entries of the internal table, in slot order. */
typedef struct SemanticMapperInternalFunctions {
  VQ_SemanticMapperError (*updateProperties)(SemanticMapperInternal* mapper, SemanticMapperProperties* properties);
  /* timestamps may be null; the mapper takes them over. */
  VQ_SemanticMapperError (*sendVeloqEvent)(SemanticMapperInternal* mapper, VQ_Event_Stubs* event,
                                           VQ_TimestampSet* timestamps);
} SemanticMapperInternalFunctions;

struct SemanticMapperInternal {
  void* state;
  const SemanticMapperInternalFunctions* functions;
  void* mapper;
};

VQ_IAF_END_DECLS

#endif
