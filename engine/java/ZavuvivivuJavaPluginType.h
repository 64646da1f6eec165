// ZavuvivivuJavaPluginType: the ROZ plug-in type of a Java class. So far
// only its start-up hook exists: ZIvo::init calls initNatives while it
// binds the Java side, where the natives of the plug-in support classes
// will be registered once Java classes can be ROZ plug-ins.
//
// Thread safety: initNatives runs once, on the thread that starts the
// virtual machine.
#ifndef VQENGINE_JAVA_ZAVUVIVIVUJAVAPLUGINTYPE_H
#define VQENGINE_JAVA_ZAVUVIVIVUJAVAPLUGINTYPE_H

namespace java::details {
class JAPI;
}  // namespace java::details

namespace com::veloq::zavuvivivu {

class ZavuvivivuJavaPluginType {
 public:
  ZavuvivivuJavaPluginType() = delete;

  // Registers the natives of the plug-in support classes and binds their
  // members: Zavuvivivu, then Context, then Channel.
  static void initNatives(const java::details::JAPI& api);
};

}  // namespace com::veloq::zavuvivivu

#endif
