/* The codec manager: loads the configured codecs (shared libraries by
 * name), reconfigures or replaces them, wires their decoders to the
 * transports and to the semantic mapper and their encoders to the mapper
 * and to the transports, flushes them and reports their status. One per
 * process, reached through the handle that vq_CodecManager_getManager
 * answers; it follows the transport manager's calling order.
 *
 * Failures answer 3 and leave the text as the last error, which
 * vq_CodecManager_getLastError hands over to its caller once.
 *
 * Thread safety: none; the adapter program serialises the calls. Decoders
 * call the semantic mapper from their transports' threads. */
#ifndef VQIAF_VQ_CODECMANAGER_H
#define VQIAF_VQ_CODECMANAGER_H

#include <stdint.h>

#include "vqcommon/vq_hashmap.h"
#include "vqiaf/VQ_EventCodec.h"
#include "vqiaf/VQ_SemanticMapperInternal.h"
#include "vqiaf/vq_ConfigFile.h"
#include "vqiaf/vq_TransportManager.h"
#include "vqiaf/vq_iaf_export.h"

VQ_IAF_BEGIN_DECLS

typedef struct CodecManager {
  SemanticMapperInternal* semanticMapper; /* not owned */
  char* lastError;
  HashMap* codecs; /* name -> PluginLibraryInfo* */
  PluginStatusEntry* statusEntries;
  uint32_t statusEntryCount;
} CodecManager;

VQ_IAF_API CodecManager** vq_CodecManager_getManager(void);
VQ_IAF_API void vq_CodecManager_closeManager(void);
/* 0, or 3 after a failure; the specs after a failure are not processed
 * and nothing is removed. */
VQ_IAF_API int vq_CodecManager_updateProperties(CodecManager** handle, CodecManagerProperties* properties);
VQ_IAF_API void vq_CodecManager_setSemanticMapper(CodecManager** handle, SemanticMapperInternal* mapper);
/* The codec-facing object of the manager's mapper, or null when none is
 * set (makes an empty manager when there is none). */
VQ_IAF_API struct VQ_SemanticMapper* vq_getSemanticMapper(void);
VQ_IAF_API void vq_CodecManager_createConnections(CodecManager** handle, TransportManager** transports);
VQ_IAF_API void vq_CodecManager_destroyConnections(CodecManager** handle, TransportManager** transports);
VQ_IAF_API void vq_CodecManager_addEventTransport(CodecManager** handle, const char* transportName,
                                                  VQ_EventTransport* transport, PluginLibraryInfo* transportInfo);
VQ_IAF_API void vq_CodecManager_removeEventTransport(CodecManager** handle, const char* transportName);
VQ_IAF_API int vq_CodecManager_flushUpstream(CodecManager** handle);
VQ_IAF_API int vq_CodecManager_flushDownstream(CodecManager** handle);
/* The last error, now the caller's to free, or null; the manager forgets
 * it. */
VQ_IAF_API char* vq_CodecManager_getLastError(CodecManager** handle);
/* A new iterator over name and PluginLibraryInfo pairs, or null. */
VQ_IAF_API HashMapIterator* vq_TransportManager_getCodecs(CodecManager** handle);
VQ_IAF_API PluginLibraryInfo* vq_TransportManager_getCodecLibraryInfo(CodecManager** handle, const char* name);
/* The array stays the manager's until the next call. */
VQ_IAF_API PluginStatusEntry* vq_CodecManager_getStatus(CodecManager** handle);

VQ_IAF_END_DECLS

#endif
