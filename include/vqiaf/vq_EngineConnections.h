/* The adapter's engine connections, as the engine client layer drives them:
 * the sending side (VQ_IMSC_: configured sinks and the dynamic connections
 * of engines that connected to the adapter as receivers, with routing of
 * events by channel), the receiving side (VQ_IMRC_: configured sources,
 * engines that connected as senders and the messaging layer's out-of-band
 * sender), and the connection server (VQ_IMCC_: the adapter's messaging
 * identity, its port and its session with the OV messaging product). The
 * receive-connection functions manage the reconnecting receive connections
 * that the adapter program adds and removes by text.
 *
 * Thread safety: every function may be called from any thread, except that
 * VQ_IMCC_Ctor and VQ_IMCC_Dtor bracket all the others. */
#ifndef VQIAF_VQ_ENGINECONNECTIONS_H
#define VQIAF_VQ_ENGINECONNECTIONS_H

#include <stdint.h>

#include "vqengineclient/engine_client.h"
#include "vqiaf/vq_ConfigFile.h"
#include "vqiaf/vq_hlec.h"
#include "vqiaf/vq_iaf_export.h"

VQ_IAF_BEGIN_DECLS

/* The status the two GetStatus functions fill; the first 8 bytes belong to
 * the caller. */
typedef struct VUDConnectionStatus {
  uint64_t reserved;
  uint32_t numSenders;
  uint32_t numReceivers;  /* the out-of-band connection not counted */
  uint64_t eventsReceived;
  uint64_t eventsSent;
  uint64_t eventsQueued;
} VUDConnectionStatus;

/* --- sending --- */
VQ_IAF_API void VQ_IMSC_SetConfig(EngineSpec* sinks, int64_t count, uint64_t parallelConnectionLimit);
VQ_IAF_API bool VQ_IMSC_ConnectAll(void);
VQ_IAF_API bool VQ_IMSC_Reconnect(void);
VQ_IAF_API void VQ_IMSC_DisconnectAll(void);
VQ_IAF_API void VQ_IMSC_Clear(void);
VQ_IAF_API void VQ_IMSC_SuspendAll(void);
VQ_IAF_API void VQ_IMSC_ResumeAll(void);
/* text may be null (sent as empty); an empty channel is the default one. */
VQ_IAF_API void VQ_IMSC_SendEventsToAll(const char* text, const char* channel);
VQ_IAF_API void VQ_IMSC_SendInputEventsToAll(VQ_Event_Stubs** events);
VQ_IAF_API uint32_t VQ_IMSC_InjectVuzezezOvuverToAll(const char* text);
VQ_IAF_API uint32_t VQ_IMSC_DeleteNameToAll(const char* name);
VQ_IAF_API uint32_t VQ_IMSC_ForceDeleteNameToAll(const char* name);
VQ_IAF_API void VQ_IMSC_GetStatus(VUDConnectionStatus* status);

/* --- receiving --- */
VQ_IAF_API void VQ_IMRC_SetConfig(ReceiveEngineSpec* sources, int64_t count);
VQ_IAF_API bool VQ_IMRC_ConnectAll(void);
VQ_IAF_API void VQ_IMRC_Reconnect(void);
VQ_IAF_API void VQ_IMRC_DisconnectAll(void);
VQ_IAF_API void VQ_IMRC_PauseAll(void);
VQ_IAF_API void VQ_IMRC_ResumeAll(void);
VQ_IAF_API void VQ_IMRC_ResumeOOB(void);
VQ_IAF_API void VQ_IMRC_GetStatus(VUDConnectionStatus* status);

/* --- the connection server --- */
/* Null when the client library or messaging cannot start. */
VQ_IAF_API VUDMessageConnectionCallback* VQ_IMCC_Ctor(uint64_t logicalId, HighLevelEngineClient* hlec,
                                                      SemanticMapperInternal** mapper, const char* configPath,
                                                      const char* clientConfigFile, const char* componentName);
VQ_IAF_API void VQ_IMCC_Dtor(VUDMessageConnectionCallback* callback);
VQ_IAF_API bool VQ_IMCC_StartServer(VUDMessageConnectionCallback* callback);
VQ_IAF_API uint64_t VQ_IMCC_GetPhysicalID(VUDMessageConnectionCallback* callback);
VQ_IAF_API uint64_t VQ_IMCC_GetLogicalID(VUDMessageConnectionCallback* callback);
/* Null on success, else a refusal (static text). ov null: no product. */
VQ_IAF_API const char* VQ_IMCC_Configure(VUDMessageConnectionCallback* callback, OVTransportProperties* ov);
/* An empty channel flushes every channel; the caller frees the answer. */
VQ_IAF_API char* VQ_IMCC_FlushOVCache(const char* channel);

/* --- reconnecting receive connections (text: host port
 * [disconnectSlow] [parallel] channel...) ---
 * Each answers a heap text that the caller frees: "No prcmgr" before
 * vq_hlecInit and after vq_hlecDestroy, else the manager's error text or an
 * empty text on success. getReceiveConnections lists them. */
VQ_IAF_API char* addReceiveConnection(const char* text);
VQ_IAF_API char* removeReceiveConnection(const char* text);
VQ_IAF_API char* setReceiveConnections(const char* text);
VQ_IAF_API char* getReceiveConnections(const char* text);
/* Closes the connection server's OV session before shutdown. */
VQ_IAF_API void preShutdownConnections(VUDMessageConnectionCallback* callback);

VQ_IAF_END_DECLS

#endif
