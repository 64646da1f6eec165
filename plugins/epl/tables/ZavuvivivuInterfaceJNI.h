// ZavuvivivuInterfaceJNI: the native-method table of the memstore class
// com.veloq.zavuvivivu.memstore.notifications.ZavuvivivuInterface, whose
// native "sendEventTo" (String event text, long context id) the Java cache
// calls, on its own threads, for each row change a context subscribed to.
// JCache registers the one entry when it is built.
//
// The native entry turns the Java string into text, logs DEBUG "JCache
// sending notification to context %lu" and delivers the event with
// RecordVaultPlugin::sendEvent (which drops and logs what the engine
// refuses). Any failure in the plug-in, such as a null event string,
// becomes a pending Java exception for the Java caller: nothing native
// unwinds through the virtual machine.
//
// Thread safety: the table is immutable once filled; the entry runs on
// any Java thread.
#ifndef PLUGINS_EPL_TABLES_ZAVUVIVIVUINTERFACEJNI_H
#define PLUGINS_EPL_TABLES_ZAVUVIVIVUINTERFACEJNI_H

#include <jni.h>

#include "javalink/JAPI.h"

namespace com::veloq::storage_plugin {

class ZavuvivivuInterfaceJNI {
 public:
  // Fills the one entry: "sendEventTo" "(Ljava/lang/String;J)V".
  ZavuvivivuInterfaceJNI();

  // What the native entry does once it has its access and arguments.
  static void sendEventTo(const java::details::JAPI& japi,
                          const java::details::Local<java::details::APIs::Object>& self,
                          const java::details::Local<java::details::APIs::String>& eventText, long contextId);

  JNINativeMethod methods[1];
  static constexpr jint count = 1;
};

}  // namespace com::veloq::storage_plugin

#endif
