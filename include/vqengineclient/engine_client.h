/* The engine client library's C interface: the C++ engine client
 * (EngineClient.h) for programs written in C.
 *
 * Every object handed across is a stub record that pairs the library's
 * object with a table of functions; an operation is called as the record's
 * table entry with the record as first argument. Records that a caller
 * supplies (event consumers) carry the caller's own tables.
 *
 * No function lets a failure escape as an exception: each keeps the calling
 * thread's last failure in a per-thread slot and returns null, false or 0;
 * VQ_CheckException, VQ_GetExceptionMessage and VQ_GetExceptionWarnings read
 * it. The slot exists from VQ_EngineInit (or VQ_EngineInitNoMessaging) until
 * VQ_EngineShutdown. The user-value getters of the status table keep their
 * failures there too and answer 0, NaN, false or null (the ...Or forms their
 * default).
 *
 * Thread safety: every function may be called from any thread; the saved
 * failure is per thread. */
#ifndef VQ_VQENGINECLIENT_ENGINE_CLIENT_H
#define VQ_VQENGINECLIENT_ENGINE_CLIENT_H

#include <stdint.h>

#include "vqcommon/vq_export.h"

#ifdef __cplusplus
extern "C" {
#endif

struct event_Functions;
struct vuzezezOvuver_Functions;
struct engineManagement_Functions;
struct eventConsumer_Functions;
struct eventSupplier_Functions;
struct engineStatus_Functions;
struct engineInfo_Functions;
struct nameInfo_Functions;

typedef struct VQ_Event_Stubs {
  void* object;
  const struct event_Functions* functions;
} VQ_Event_Stubs;

typedef struct VQ_VuzezezOvuver_Stubs {
  void* object;
  const struct vuzezezOvuver_Functions* functions;
} VQ_VuzezezOvuver_Stubs;

typedef struct VQ_EventConsumer_Stubs {
  void* object;
  const struct eventConsumer_Functions* functions;
} VQ_EventConsumer_Stubs;

typedef struct VQ_DisconnectableEventConsumer_Stubs {
  void* object;
  const struct disconnectableEventConsumer_Functions* functions;
  VQ_EventConsumer_Stubs* consumer;
} VQ_DisconnectableEventConsumer_Stubs;

typedef struct VQ_EngineManagement_Stubs {
  void* object;
  const struct engineManagement_Functions* functions;
  VQ_EventConsumer_Stubs* consumer;
} VQ_EngineManagement_Stubs;

typedef struct VQ_EventSupplier_Stubs {
  void* object;
  const struct eventSupplier_Functions* functions;
} VQ_EventSupplier_Stubs;

typedef struct VQ_EngineStatus_Stubs {
  void* object;
  const struct engineStatus_Functions* functions;
} VQ_EngineStatus_Stubs;

typedef struct VQ_NameInfo_Stubs {
  void* object;
  const struct nameInfo_Functions* functions;
} VQ_NameInfo_Stubs;

/* Every named-information record: the object, its kind's table and the same
 * object as a VQ_NameInfo_Stubs. */
typedef struct VQ_NamedInfo_Stubs {
  void* object;
  const void* functions;
  VQ_NameInfo_Stubs* nameInfo;
} VQ_NamedInfo_Stubs;
typedef VQ_NamedInfo_Stubs VQ_NamedMonitorInfo_Stubs;
typedef VQ_NamedInfo_Stubs VQ_NamedEventTypeInfo_Stubs;
typedef VQ_NamedInfo_Stubs VQ_NamedTimerInfo_Stubs;
typedef VQ_NamedInfo_Stubs VQ_NamedContextInfo_Stubs;
typedef VQ_NamedInfo_Stubs VQ_NamedJavaApplicationInfo_Stubs;
typedef VQ_NamedInfo_Stubs VQ_NamedAggregateInfo_Stubs;
typedef VQ_NamedInfo_Stubs VQ_NamedReceiverInfo_Stubs;
typedef VQ_NamedInfo_Stubs VQ_NamedPluginReceiverInfo_Stubs;

typedef struct VQ_EngineInfo_Stubs {
  void* object;
  const struct engineInfo_Functions* functions;
} VQ_EngineInfo_Stubs;

typedef enum VQ_EngineManagement_ConnectMode { VQ_CONNECT_LEGACY = 0, VQ_CONNECT_PARALLEL = 1 } VQ_EngineManagement_ConnectMode;

struct event_Functions {
  const char* (*getText)(VQ_Event_Stubs*);
  const char* (*getChannel)(VQ_Event_Stubs*);
  double (*getTime)(VQ_Event_Stubs*);
};

struct vuzezezOvuver_Functions {
  const char* (*getText)(VQ_VuzezezOvuver_Stubs*);
};

struct eventSupplier_Functions {
  void (*disconnect)(VQ_EventSupplier_Stubs*);
};

struct eventConsumer_Functions {
  void (*sendEvents)(VQ_EventConsumer_Stubs*, VQ_Event_Stubs** events);
};

struct disconnectableEventConsumer_Functions {
  void (*sendEvents)(VQ_EventConsumer_Stubs*, VQ_Event_Stubs** events);
  void (*disconnect)(VQ_DisconnectableEventConsumer_Stubs*, const char* reason);
};

struct nameInfo_Functions {
  const char* (*getName)(VQ_NameInfo_Stubs*);
  const char* (*getPackage)(VQ_NameInfo_Stubs*);
  const char* (*getFullyQualifiedName)(VQ_NameInfo_Stubs*);
};

struct namedMonitorInfo_Functions {
  uint32_t (*getNumSubMonitors)(VQ_NamedMonitorInfo_Stubs*);
};
struct namedEventTypeInfo_Functions {
  uint32_t (*getNumEventTemplates)(VQ_NamedEventTypeInfo_Stubs*);
};
struct namedTimerInfo_Functions {
  uint32_t (*getNumTimers)(VQ_NamedTimerInfo_Stubs*);
};
struct namedContextInfo_Functions {
  uint32_t (*getNumSubMonitors)(VQ_NamedContextInfo_Stubs*);
  uint32_t (*getQueueSize)(VQ_NamedContextInfo_Stubs*);
  const char* const* (*getChannels)(VQ_NamedContextInfo_Stubs*);
};
struct namedJavaApplicationInfo_Functions {
  uint32_t (*getNumListeners)(VQ_NamedJavaApplicationInfo_Stubs*);
};
/* No operation: the single entry is the address of a placeholder, not a
 * function. */
struct namedAggregateInfo_Functions {
  const void* placeholder;
};
struct namedReceiverInfo_Functions {
  uint32_t (*getQueueSize)(VQ_NamedReceiverInfo_Stubs*);
  const char* const* (*getChannels)(VQ_NamedReceiverInfo_Stubs*);
  const char* (*getAddress)(VQ_NamedReceiverInfo_Stubs*);
};
struct namedPluginReceiverInfo_Functions {
  uint32_t (*getQueueSize)(VQ_NamedPluginReceiverInfo_Stubs*);
  const char* const* (*getChannels)(VQ_NamedPluginReceiverInfo_Stubs*);
};

struct engineInfo_Functions {
  uint32_t (*getNumMonitors)(VQ_EngineInfo_Stubs*);
  uint32_t (*getNumEventTypes)(VQ_EngineInfo_Stubs*);
  uint32_t (*getNumTimers)(VQ_EngineInfo_Stubs*);
  VQ_NamedMonitorInfo_Stubs** (*getMonitors)(VQ_EngineInfo_Stubs*);
  VQ_NamedEventTypeInfo_Stubs** (*getEventTypes)(VQ_EngineInfo_Stubs*);
  VQ_NamedTimerInfo_Stubs** (*getTimers)(VQ_EngineInfo_Stubs*);
  uint32_t (*getNumJavaApplications)(VQ_EngineInfo_Stubs*);
  VQ_NamedJavaApplicationInfo_Stubs** (*getJavaApplications)(VQ_EngineInfo_Stubs*);
  uint32_t (*getNumContexts)(VQ_EngineInfo_Stubs*);
  VQ_NamedContextInfo_Stubs** (*getContexts)(VQ_EngineInfo_Stubs*);
  uint32_t (*getNumAggregates)(VQ_EngineInfo_Stubs*);
  VQ_NamedAggregateInfo_Stubs** (*getAggregates)(VQ_EngineInfo_Stubs*);
  uint32_t (*getNumReceivers)(VQ_EngineInfo_Stubs*);
  VQ_NamedReceiverInfo_Stubs** (*getReceivers)(VQ_EngineInfo_Stubs*);
  uint32_t (*getNumPluginReceivers)(VQ_EngineInfo_Stubs*);
  VQ_NamedPluginReceiverInfo_Stubs** (*getPluginReceivers)(VQ_EngineInfo_Stubs*);
};

struct engineManagement_Functions {
  void (*injectVuzezezOvuver)(VQ_EngineManagement_Stubs*, VQ_VuzezezOvuver_Stubs*);
  void (*injectJava)(VQ_EngineManagement_Stubs*, const unsigned char*, uint32_t);
  void (*injectVIZ)(VQ_EngineManagement_Stubs*, const unsigned char*, uint32_t, const char*);
  void (*deleteName)(VQ_EngineManagement_Stubs*, const char*);
  void (*forceDeleteName)(VQ_EngineManagement_Stubs*, const char*);
  void (*killName)(VQ_EngineManagement_Stubs*, const char*);
  void (*deleteAll)(VQ_EngineManagement_Stubs*);
  VQ_EngineStatus_Stubs* (*getStatus)(VQ_EngineManagement_Stubs*);
  VQ_EventSupplier_Stubs* (*connectEventConsumer)(VQ_EngineManagement_Stubs*, VQ_EventConsumer_Stubs*,
                                                  const char* const*);
  VQ_EventSupplier_Stubs* (*connectDisconnectableEventConsumer)(VQ_EngineManagement_Stubs*,
                                                                VQ_DisconnectableEventConsumer_Stubs*,
                                                                const char* const*);
  VQ_EventSupplier_Stubs* (*connectDisconnectableSlowEventConsumer)(VQ_EngineManagement_Stubs*,
                                                                    VQ_DisconnectableEventConsumer_Stubs*,
                                                                    const char* const*, int);
  int (*attachAsEventConsumerTo)(VQ_EngineManagement_Stubs*, VQ_EngineManagement_Stubs*, const char* const*, int,
                                 VQ_EngineManagement_ConnectMode);
  int (*attachAsEventConsumerToHost)(VQ_EngineManagement_Stubs*, const char*, uint16_t, const char* const*, int,
                                     VQ_EngineManagement_ConnectMode);
  void (*detachAsEventConsumerFrom)(VQ_EngineManagement_Stubs*, VQ_EngineManagement_Stubs*, const char* const*,
                                    VQ_EngineManagement_ConnectMode);
  void (*detachAsEventConsumerFromHost)(VQ_EngineManagement_Stubs*, const char*, uint16_t, const char* const*,
                                        VQ_EngineManagement_ConnectMode);
  VQ_EngineInfo_Stubs* (*inspectEngine)(VQ_EngineManagement_Stubs*);
  void (*ping)(VQ_EngineManagement_Stubs*);
  int (*isConnected)(VQ_EngineManagement_Stubs*);
  const char** (*injectVuzezezOvuverWithWarnings)(VQ_EngineManagement_Stubs*, VQ_VuzezezOvuver_Stubs*);
  const char** (*injectVuzezezOvuverWithWarningsFilename)(VQ_EngineManagement_Stubs*, VQ_VuzezezOvuver_Stubs*,
                                                          const char*);
  const char** (*injectJavaWithWarnings)(VQ_EngineManagement_Stubs*, const unsigned char*, uint32_t);
  const char** (*injectJavaWithWarningsFilename)(VQ_EngineManagement_Stubs*, const unsigned char*, uint32_t,
                                                 const char*);
  const char** (*injectVIZWithWarnings)(VQ_EngineManagement_Stubs*, const unsigned char*, uint32_t);
  const char** (*injectVIZWithWarningsFilename)(VQ_EngineManagement_Stubs*, const unsigned char*, uint32_t,
                                                const char*);
  void (*sendEvents)(VQ_EngineManagement_Stubs*, VQ_Event_Stubs**);
  void (*sendEventsNoBatching)(VQ_EngineManagement_Stubs*, VQ_Event_Stubs**);
  void (*flushEvents)(VQ_EngineManagement_Stubs*);
};

struct engineStatus_Functions {
  int (*print)(VQ_EngineStatus_Stubs*, char* buffer, uint32_t size);
  uint64_t (*getUptime)(VQ_EngineStatus_Stubs*);
  uint64_t (*getNumMonitors)(VQ_EngineStatus_Stubs*);
  uint64_t (*getNumProcesses)(VQ_EngineStatus_Stubs*);
  uint64_t (*getNumListeners)(VQ_EngineStatus_Stubs*);
  uint64_t (*getNumEventTypes)(VQ_EngineStatus_Stubs*);
  uint64_t (*getNumQueuedFastTrack)(VQ_EngineStatus_Stubs*);
  uint64_t (*getNumQueuedInput)(VQ_EngineStatus_Stubs*);
  uint64_t (*getNumReceived)(VQ_EngineStatus_Stubs*);
  uint64_t (*getNumFastTracked)(VQ_EngineStatus_Stubs*);
  uint64_t (*getNumConsumers)(VQ_EngineStatus_Stubs*);
  uint64_t (*getNumOutputEventsQueued)(VQ_EngineStatus_Stubs*);
  uint64_t (*getNumOutputEventsCreated)(VQ_EngineStatus_Stubs*);
  uint64_t (*getNumOutputEventsSent)(VQ_EngineStatus_Stubs*);
  uint64_t (*getNumJavaApplications)(VQ_EngineStatus_Stubs*);
  uint64_t (*getNumProcessed)(VQ_EngineStatus_Stubs*);
  uint64_t (*getNumSubListeners)(VQ_EngineStatus_Stubs*);
  uint64_t (*getNumContexts)(VQ_EngineStatus_Stubs*);
  const char* (*getMostBackedUpInput)(VQ_EngineStatus_Stubs*);
  uint64_t (*getMostBackedUpQueueSize)(VQ_EngineStatus_Stubs*);
  const char* (*getSlowestReceiver)(VQ_EngineStatus_Stubs*);
  uint64_t (*getSlowestReceiverQueueSize)(VQ_EngineStatus_Stubs*);
  int (*getNextStatusItem)(VQ_EngineStatus_Stubs*, const char** key, const char** value, void** iterator);
  const char* (*getStatusValue)(VQ_EngineStatus_Stubs*, const char* key);
  uint64_t (*getStatusIntValue)(VQ_EngineStatus_Stubs*, const char* key);
  void (*deleteStatus)(VQ_EngineStatus_Stubs*);
  VQ_EngineStatus_Stubs* (*copyStatus)(VQ_EngineStatus_Stubs*);
  void* (*copyIterator)(VQ_EngineStatus_Stubs*, void* iterator);
  void (*disposeIterator)(VQ_EngineStatus_Stubs*, void* iterator);
  int64_t (*getUserInt)(VQ_EngineStatus_Stubs*, const char* name);
  int64_t (*getUserIntOr)(VQ_EngineStatus_Stubs*, const char* name, int64_t fallback);
  double (*getUserFloat)(VQ_EngineStatus_Stubs*, const char* name);
  double (*getUserFloatOr)(VQ_EngineStatus_Stubs*, const char* name, double fallback);
  int (*getUserBool)(VQ_EngineStatus_Stubs*, const char* name);
  int (*getUserBoolOr)(VQ_EngineStatus_Stubs*, const char* name, int fallback);
  char* (*getUserString)(VQ_EngineStatus_Stubs*, const char* name);
  char* (*getUserStringOr)(VQ_EngineStatus_Stubs*, const char* name, const char* fallback);
};

VQ_COMMON_API void VQ_EngineInit(const char* name);
VQ_COMMON_API void VQ_EngineInitNoMessaging(const char* name);
VQ_COMMON_API void VQ_EngineShutdown(void);
VQ_COMMON_API void VQ_SetEngineParams(const char* params);
VQ_COMMON_API VQ_EngineManagement_Stubs* VQ_ConnectToEngine(const char* host, uint16_t port);
VQ_COMMON_API VQ_EngineManagement_Stubs* VQ_connectToEngineReceiveOnly(const char* host, uint16_t port);
VQ_COMMON_API VQ_EngineManagement_Stubs* VQ_connectToEngineMonitorOnly(const char* host, uint16_t port);
VQ_COMMON_API void VQ_DisconnectFromEngine(VQ_EngineManagement_Stubs* engine);
VQ_COMMON_API VQ_VuzezezOvuver_Stubs* VQ_CreateVuzezezOvuver(const char* text);
VQ_COMMON_API void VQ_DeleteVuzezezOvuver(VQ_VuzezezOvuver_Stubs* script);
VQ_COMMON_API VQ_Event_Stubs* VQ_CreateEvent(const char* text, const char* channel);
VQ_COMMON_API void VQ_DeleteEvent(VQ_Event_Stubs* event);
VQ_COMMON_API void VQ_DeleteEventSupplier(VQ_EventSupplier_Stubs* supplier);
VQ_COMMON_API void VQ_DeleteEngineStatus(VQ_EngineStatus_Stubs* status);
VQ_COMMON_API void VQ_DeleteEngineInfo(VQ_EngineInfo_Stubs* info);
VQ_COMMON_API void VQ_DeleteWarnings(const char** warnings);
VQ_COMMON_API void VQ_char8free(char* text);
VQ_COMMON_API int VQ_CheckException(void);
VQ_COMMON_API int32_t VQ_GetExceptionType(void);
VQ_COMMON_API const char* VQ_GetExceptionMessage(void);
VQ_COMMON_API const char** VQ_GetExceptionWarnings(void);
VQ_COMMON_API void VQ_ClearException(void);
VQ_COMMON_API void VQ_SetLogLevel(int level);
VQ_COMMON_API void VQ_SetLogFile(const char* path, int truncate);
VQ_COMMON_API void VQ_SetLogFileUTF8(const char* path, int truncate);
VQ_COMMON_API int VQ_GetCoreLogFD(void);
VQ_COMMON_API void VQ_SetLogMutex(void* mutex);
VQ_COMMON_API void VQ_ReOpenLog(void);
/* The raw text of the user status value name ("user-" + name), or null. */
VQ_COMMON_API const char* getUV(VQ_EngineStatus_Stubs* status, const char* name);

#ifdef __cplusplus
}
#endif

#endif
