/* The transport manager: loads the configured transports (shared libraries
 * by name), reconfigures them in place or replaces them, connects them to
 * the codecs' decoders, starts, stops and flushes them, and reports their
 * status. One per process, reached through the handle that
 * vq_TransportManager_getManager answers (a pointer to the manager's
 * pointer).
 *
 * Calling order: getManager; updateProperties; the codec manager's
 * updateProperties; createConnections (here, then the codec manager's);
 * start. To reconfigure: destroyConnections, updateProperties of both
 * managers, createConnections, then start again, which starts the
 * transports the reconfiguration added or replaced (a transport updated in
 * place keeps running). At the end: stop, destroyConnections,
 * closeManager.
 *
 * Failures answer 2 and leave the text as the last error, which stays
 * (owned by the manager) until the next failure. A walk over the
 * transports (flush, start, stop) ends at the first that fails.
 *
 * Thread safety: none; the adapter program calls the manager from one
 * thread at a time. Started transports call their decoders from their own
 * threads. */
#ifndef VQIAF_VQ_TRANSPORTMANAGER_H
#define VQIAF_VQ_TRANSPORTMANAGER_H

#include <stdint.h>

#include "vqcommon/vq_hashmap.h"
#include "vqiaf/VQ_EventTransport.h"
#include "vqiaf/vq_ConfigFile.h"
#include "vqiaf/vq_LibraryManager.h"
#include "vqiaf/vq_iaf_export.h"

VQ_IAF_BEGIN_DECLS

struct VQ_EventDecoder;
struct CodecManager;

/* One loaded transport or codec. */
typedef struct PluginLibraryInfo {
  LibraryInfo library;
  char* jarName;   /* copies; Java plug-ins only */
  char* className;
  unsigned char isLibrary;
  void* constructor;
  void* destructor;
  void* info;
  uint32_t version;
  uint32_t capabilities;
  void* instance; /* VQ_EventTransport or VQ_EventCodec */
  VQ_EventTransportProperties* properties; /* the configuration's */
  unsigned char started; /* transports: started and not stopped since */
} PluginLibraryInfo;

/* One line of a status array; the array ends with a null name and an
 * empty status. */
typedef struct PluginStatusEntry {
  const char* name; /* the manager's key */
  char status[1024];
} PluginStatusEntry;

typedef struct TransportManager {
  HashMap* transports; /* name -> PluginLibraryInfo* */
  char* lastError;
  PluginStatusEntry* statusEntries;
  uint32_t statusEntryCount;
  uint32_t accumulatedSent; /* of transports since removed */
  uint32_t accumulatedReceived;
} TransportManager;

/* The major and minor number of a plug-in version; both managers refuse
 * major versions other than 4. */
#define VQ_PLUGIN_VERSION_MAJOR(version) ((version) >> 16)
#define VQ_PLUGIN_VERSION_MINOR(version) ((version) & 0xffffu)

VQ_IAF_API TransportManager** vq_TransportManager_getManager(void);
VQ_IAF_API void vq_TransportManager_closeManager(void);
/* 0, or 2 after a failure; the specs after a failure are not processed
 * and nothing is removed. A transport whose library changes is replaced
 * only once the new one is made: a library that cannot be loaded leaves
 * the transport that runs in place. */
VQ_IAF_API int vq_TransportManager_updateProperties(TransportManager** handle, TransportManagerProperties* properties);
VQ_IAF_API void vq_TransportManager_createConnections(TransportManager** handle, struct CodecManager** codecs);
VQ_IAF_API void vq_TransportManager_destroyConnections(TransportManager** handle, struct CodecManager** codecs);
VQ_IAF_API void vq_TransportManager_addEventDecoder(TransportManager** handle, const char* codecName,
                                                    struct VQ_EventDecoder* decoder, PluginLibraryInfo* codecInfo);
VQ_IAF_API void vq_TransportManager_removeEventDecoder(TransportManager** handle, const char* codecName);
VQ_IAF_API int vq_TransportManager_flushUpstream(TransportManager** handle);
VQ_IAF_API int vq_TransportManager_flushDownstream(TransportManager** handle);
/* Starts every transport not started yet; stop stops them all. */
VQ_IAF_API int vq_TransportManager_start(TransportManager** handle);
VQ_IAF_API int vq_TransportManager_stop(TransportManager** handle);
/* A new iterator over name and PluginLibraryInfo pairs (the caller frees
 * it), or null when there is no transport. */
VQ_IAF_API HashMapIterator* vq_TransportManager_getTransports(TransportManager** handle);
VQ_IAF_API const char* vq_TransportManager_getLastError(TransportManager** handle);
VQ_IAF_API PluginLibraryInfo* vq_TransportManager_getTransportLibraryInfo(TransportManager** handle, const char* name);
/* The array stays the manager's until the next call; the totals include
 * the counts of transports removed since. */
VQ_IAF_API PluginStatusEntry* vq_TransportManager_getStatus(TransportManager** handle, uint64_t* totalSent,
                                                            uint64_t* totalReceived);

VQ_IAF_END_DECLS

#endif
