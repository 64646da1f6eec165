/* The Java manager: the Java virtual machine's current start-up properties
 * and whether it has started. Start-up properties cannot change once the
 * virtual machine runs; a change is warned about and recorded all the same.
 * Also the process-wide status record of the adapter (g_statusInfo).
 *
 * Thread safety: the manager belongs to the adapter's control thread;
 * callers hold g_statusInfo's mutex while reading plug-in status. */
#ifndef VQIAF_VQ_JAVAMANAGER_H
#define VQIAF_VQ_JAVAMANAGER_H

#include <stdbool.h>
#include <stdint.h>

#include "vqcommon/vq_thread.h"
#include "vqiaf/vq_ConfigFile.h"
#include "vqiaf/vq_iaf_export.h"

VQ_IAF_BEGIN_DECLS

typedef struct JavaManager {
  JvmProperties* properties; /* not owned */
  char* lastError;
  bool jvmStarted;
} JavaManager;

VQ_IAF_API JavaManager** vq_JavaManager_getManager(void);
VQ_IAF_API void vq_JavaManager_closeManager(void);
VQ_IAF_API void vq_JavaManager_jvmStarted(JavaManager** handle);
VQ_IAF_API bool vq_JavaManager_hasJvmStarted(JavaManager** handle);
VQ_IAF_API int vq_JavaManager_updateProperties(JavaManager** handle, JvmProperties* properties);
VQ_IAF_API const char* vq_JavaManager_getLastError(JavaManager** handle);
VQ_IAF_API JvmProperties* vq_JavaManager_getProperties(JavaManager** handle);
/* The same list (not equal contents); two absent lists are the same. */
VQ_IAF_API bool compareList(char** a, char** b);
VQ_IAF_API bool compareProperties(JvmProperty** a, JvmProperty** b);
VQ_IAF_API bool JavaManager_propertiesCompare(JvmProperties* a, JvmProperties* b);

/* The adapter's status record: the fields before statusMutex are zeroed by
 * vq_statusInit; the rest belongs to the adapter program. */
typedef struct VUDStatusInfo {
  int32_t numTransports;
  int32_t numCodecs;
  VQ_Mutex statusMutex;
  uint64_t startTime;  /* milliseconds since the epoch */
  uint64_t secondTime;
} VUDStatusInfo;

VQ_IAF_API extern VUDStatusInfo g_statusInfo;
VQ_IAF_API void vq_statusInit(void);

VQ_IAF_END_DECLS

#endif
