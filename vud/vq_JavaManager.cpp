#include "vqiaf/vq_JavaManager.h"

#include <cstdlib>
#include <cstring>

#include "vqcommon/vq_sysinfo.h"
#include "vqiaf/VUD_Log.h"

VUDStatusInfo g_statusInfo;

namespace {

JavaManager* manager = nullptr;

}  // namespace

extern "C" {

JavaManager** vq_JavaManager_getManager(void) {
  if (manager == nullptr) manager = static_cast<JavaManager*>(std::calloc(1, sizeof(JavaManager)));
  return &manager;
}

void vq_JavaManager_closeManager(void) {
  if (manager == nullptr) return;
  std::free(manager->lastError);
  std::free(manager);
  manager = nullptr;
}

void vq_JavaManager_jvmStarted(JavaManager** handle) { (*handle)->jvmStarted = true; }

bool vq_JavaManager_hasJvmStarted(JavaManager** handle) { return (*handle)->jvmStarted; }

int vq_JavaManager_updateProperties(JavaManager** handle, JvmProperties* properties) {
  JavaManager* m = *handle;
  if (!JavaManager_propertiesCompare(m->properties, properties) && m->jvmStarted) {
    VUD_LogWarn("JVM has already been started, any attempt to change jvm startup parameters will be ignored");
  }
  m->properties = properties;
  return 0;
}

const char* vq_JavaManager_getLastError(JavaManager** handle) { return (*handle)->lastError; }

JvmProperties* vq_JavaManager_getProperties(JavaManager** handle) { return (*handle)->properties; }

bool compareList(char** a, char** b) { return a == b; }

bool compareProperties(JvmProperty** a, JvmProperty** b) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  size_t i = 0;
  for (; a[i] != nullptr && b[i] != nullptr; ++i) {
    if (std::strcmp(a[i]->name, b[i]->name) != 0 || std::strcmp(a[i]->value, b[i]->value) != 0) return false;
  }
  return a[i] == nullptr && b[i] == nullptr;
}

bool JavaManager_propertiesCompare(JvmProperties* a, JvmProperties* b) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  return compareList(a->options, b->options) && compareList(a->classPath, b->classPath) &&
         compareProperties(a->properties, b->properties);
}

void vq_statusInit(void) {
  vq_Mutex_init(&g_statusInfo.statusMutex);
  g_statusInfo.startTime = vq_systime();
  g_statusInfo.secondTime = g_statusInfo.startTime;
  g_statusInfo.numTransports = 0;
  g_statusInfo.numCodecs = 0;
}

}  // extern "C"
