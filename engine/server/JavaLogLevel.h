// JavaLogLevel: hands the engine's log level to the Java side's log appender
// when the Java virtual machine runs in the process, so that Java
// applications and plug-ins log at the same level as the engine.
//
// Thread safety: may be called from any thread; the calling thread is
// attached to the virtual machine for the call.
#ifndef VQENGINE_SERVER_JAVALOGLEVEL_H
#define VQENGINE_SERVER_JAVALOGLEVEL_H

namespace com::veloq::zavuvivivu {

// Calls the static setLogLevel(int) of the Java log appender with level (the
// logging service's level). Does nothing without a running virtual machine
// (or in builds without Java). A Java failure is thrown as the JNI wrapper's
// exception.
void setJavaLogLevel(int level);

}  // namespace com::veloq::zavuvivivu

#endif  // VQENGINE_SERVER_JAVALOGLEVEL_H
