// jplugin::ChannelPlugin: the engine's bindings to the Java class
// "com.veloq.epl.plugin.Channel" (an ROZ channel value: a channel name, or
// a context), through which the plug-in method calls build and read Java
// Channel values. The class has no natives.
//
// Thread safety: init runs once, while Java support starts, before any
// plug-in code; the bindings are read without locks afterwards.
#ifndef VQENGINE_JAVA_CHANNELPLUGIN_H
#define VQENGINE_JAVA_CHANNELPLUGIN_H

#include <jni.h>

#include "javalink/JavaReferences.h"

namespace java::details {
class JAPI;
}

namespace com::veloq::zavuvivivu::jplugin {

class ChannelPlugin {
 public:
  ChannelPlugin() = delete;

  // Resolves the members below, in their order; a missing one throws its
  // Java exception's mirror.
  static void init(const java::details::JAPI& api);

  static java::details::Global<java::details::APIs::Class> channelClass;
  static jmethodID channelStringConstructor;   // (String name)
  static jmethodID channelContextConstructor;  // (Context)
  static jfieldID ctxField;                    // "ctx" Context
  static jfieldID nameField;                   // "name" String
};

}  // namespace com::veloq::zavuvivivu::jplugin

#endif
