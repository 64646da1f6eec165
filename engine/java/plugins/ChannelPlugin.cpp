/*
 * Looks up the Java Channel class once and keeps it, with two constructors and two fields, in
 * static members that are null or empty until init has run.
 */
#include "java/plugins/ChannelPlugin.h"

#include "java/vm/JavaNatives.h"
#include "javalink/JAPI.h"

namespace com::veloq::zavuvivivu::jplugin {

using java::details::JAPI;
namespace APIs = java::details::APIs;

java::details::Global<APIs::Class> ChannelPlugin::channelClass;
jmethodID ChannelPlugin::channelStringConstructor = nullptr;
jmethodID ChannelPlugin::channelContextConstructor = nullptr;
jfieldID ChannelPlugin::ctxField = nullptr;
jfieldID ChannelPlugin::nameField = nullptr;

void ChannelPlugin::init(const JAPI& api) {
  // Held as a global reference because a local one ends with its native frame, while the IDs below
  // stay valid as long as the class is loaded.
  channelClass = java::details::Global<APIs::Class>(api.findClass("com.veloq.epl.plugin.Channel"));
  channelStringConstructor = api.getMethodID(channelClass, "<init>", "(Ljava/lang/String;)V");
  channelContextConstructor = api.getMethodID(channelClass, "<init>", "(Lcom/veloq/epl/plugin/Context;)V");
  ctxField = fieldOf(api, channelClass, "ctx", "Lcom/veloq/epl/plugin/Context;");
  nameField = fieldOf(api, channelClass, "name", "Ljava/lang/String;");
}

}  // namespace com::veloq::zavuvivivu::jplugin
