/* The engine client layer ("Comms layer"): the adapter's one point of
 * contact with engines. The adapter program allocates one
 * HighLevelEngineClient and drives it in this order: vq_hlecInit,
 * vq_hlecConfigure, vq_hlecConnect, vq_hlecStartRecv and vq_hlecStartSend,
 * then events and injections (vq_hlecReconfigure on configuration changes),
 * vq_hlecStopSend, vq_hlecStopRecv, vq_hlecDisconnect, vq_hlecDestroy.
 * Events from engines come back through vq_messaging_sendEvents, which
 * forwards them to the engines that take the adapter's input and hands each
 * one to the semantic mapper. While receiving runs, a checking thread
 * re-establishes lost connections once a second.
 *
 * Thread safety: the life-cycle functions belong to the adapter's control
 * thread; the sending functions and vq_messaging_sendEvents may be called
 * from any thread. The send-paused and receive-stopped flags are read by
 * other threads and are only accessed atomically by the library. */
#ifndef VQIAF_VQ_HLEC_H
#define VQIAF_VQ_HLEC_H

#include <stdint.h>

#include "vqcommon/vq_thread.h"
#include "vqengineclient/engine_client.h"
#include "vqiaf/VQ_SemanticMapperInternal.h"
#include "vqiaf/vq_ConfigFile.h"
#include "vqiaf/vq_iaf_export.h"

VQ_IAF_BEGIN_DECLS

/* The connection server; opaque to C. */
typedef struct VUDMessageConnectionCallback VUDMessageConnectionCallback;

typedef struct HighLevelEngineClient {
  VQ_Mutex mainMutex;      /* held while vq_hlecDestroy disconnects */
  VQ_ThreadLocal lastError; /* each thread's last error text (heap) */
  VQ_ThreadHandle checkerThread;
  SemanticMapperInternal* semanticMapper;
  int32_t sendStopped;
  int32_t sendPaused;      /* atomic; written under sendMutex */
  VQ_Mutex sendMutex;
  int32_t receiveStopped;  /* atomic; written under receiveMutex */
  VQ_Mutex receiveMutex;
  VQ_Mutex connectionsMutex; /* reconnection against configuration and stopping */
  int32_t suspended;
  VQ_Mutex spareMutex;     /* kept for the adapter program; unused */
  VQ_Condition spareCondition;
  int32_t batchSize;       /* events per message of a sending connection */
  int32_t outputQueueInterval;
  char* statusText;
  int32_t sourceCount;
  uint64_t physicalId;
  uint64_t logicalId;      /* may be preset before vq_hlecInit */
  VUDMessageConnectionCallback* connectionCallback;
  int32_t cpuCount;
  int32_t adapterPort;
  int32_t upstreamLogLevel;
  int32_t downstreamLogLevel;
} HighLevelEngineClient;

/* configFile names the adapter configuration (its base name goes into the
 * process name); engineParamsFile, which may be null, the client library's
 * configuration file. True on success. */
VQ_IAF_API bool vq_hlecInit(HighLevelEngineClient* hlec, int32_t adapterPort, const char* configFile,
                            const char* engineParamsFile, const char* componentName,
                            SemanticMapperInternal* mapper);
VQ_IAF_API bool vq_hlecConfigure(HighLevelEngineClient* hlec, VeloqTransportProperties* engines,
                                 OVTransportProperties* ov, SemanticMapperInternal* mapper, int32_t upstreamLogLevel,
                                 int32_t downstreamLogLevel);
/* Null on success, else the refusal of the messaging-product configuration. */
VQ_IAF_API const char* vq_hlecReconfigure(HighLevelEngineClient* hlec, VeloqTransportProperties* engines,
                                          OVTransportProperties* ov, void* unused, int32_t upstreamLogLevel,
                                          int32_t downstreamLogLevel);
/* Connects the configured engines and opens the adapter's port. False only
 * when the port cannot be opened (vq_hlecError then names the port). An
 * engine that cannot be reached yet does not make it false: the checking
 * thread connects it later, and vq_hlecError names every such engine
 * ("cannot reach engine host:port, ..."), "Success" when all were reached. */
VQ_IAF_API bool vq_hlecConnect(HighLevelEngineClient* hlec);
VQ_IAF_API void vq_hlecStartSend(HighLevelEngineClient* hlec);
VQ_IAF_API void vq_hlecStopSend(HighLevelEngineClient* hlec);
/* A second call without vq_hlecStopRecv in between is refused (ERROR). */
VQ_IAF_API void vq_hlecStartRecv(HighLevelEngineClient* hlec);
VQ_IAF_API void vq_hlecStopRecv(HighLevelEngineClient* hlec);
VQ_IAF_API void vq_hlecSuspend(HighLevelEngineClient* hlec);
VQ_IAF_API void vq_hlecResume(HighLevelEngineClient* hlec);
VQ_IAF_API void vq_hlecDisconnect(HighLevelEngineClient* hlec);
VQ_IAF_API void vq_hlecUnblockSend(HighLevelEngineClient* hlec);
/* An empty channel means the messaging product's default channel. */
VQ_IAF_API void vq_hlecSendEvent(HighLevelEngineClient* hlec, const char* text, const char* channel);
VQ_IAF_API void vq_hlecSendEventBypass(HighLevelEngineClient* hlec, const char* text, const char* channel);
/* Each answers the number of configured engines that refused the request. */
VQ_IAF_API uint32_t vq_hlecInjectVuzezezOvuver(HighLevelEngineClient* hlec, const char* text);
VQ_IAF_API uint32_t vq_hlecDeleteName(HighLevelEngineClient* hlec, const char* name);
VQ_IAF_API uint32_t vq_hlecForceDeleteName(HighLevelEngineClient* hlec, const char* name);
/* The calling thread's last error, or "Success". */
VQ_IAF_API const char* vq_hlecError(HighLevelEngineClient* hlec);
VQ_IAF_API const char* vq_hlecGetErrorMessage(void);
/* "Receive started|stopped, Sending started|stopped"; the text belongs to
 * the record until the next call. */
VQ_IAF_API void vq_hlecGetStatus(HighLevelEngineClient* hlec, char** status);
VQ_IAF_API int32_t vq_hlecGetVUDPort(HighLevelEngineClient* hlec);
VQ_IAF_API void vq_hlecDestroy(HighLevelEngineClient* hlec);
VQ_IAF_API HighLevelEngineClient* vq_getHlec(void);
/* A null-terminated batch from an engine; the caller keeps the events. */
VQ_IAF_API void vq_messaging_sendEvents(VQ_Event_Stubs** events);
VQ_IAF_API void VQ_hlecSendInputEventsToEngine(HighLevelEngineClient* hlec, VQ_Event_Stubs** events);
VQ_IAF_API void VQ_hlecSendEventsToEngine(void);

VQ_IAF_END_DECLS

#endif
