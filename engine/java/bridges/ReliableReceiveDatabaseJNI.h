// ReliableReceiveDatabaseJNI: the native methods through which the Java
// transports' JMS receivers use their ReliableReceiveDatabase. Java holds
// each open database as a 64-bit handle, made by initializeInstance and
// freed by close, on com.veloq.zavuvivivu.jms.jni.ReliableReceiveDatabaseJNI:
//
//   initializeInstance(String path, String instance, boolean clear) -> long
//   add(long h, long ordinal, String event, String bridgeId, String uniqueId,
//       String domainId, String sourceId, long timestamp)
//   close(long h)    commit(long h)
//   recoverReceivedEvent(long h, ReceivedEventInfo info) -> boolean
//   remove(long h, long[] ordinals)    removeEventStringData(long h, long[] ordinals)
//
// A failure reaches the Java caller as an exception: runtime errors (SQLite
// and the checks at opening) as java.io.IOException, Java exceptions as
// themselves, anything else as RuntimeException. After any failure the
// handle is unusable: every call but close raises RuntimeException "Attempt
// to continue using JMS reliable receive database after previous error".
//
// Thread safety: one handle is used by one Java thread at a time; handles
// are independent of each other.
#ifndef VQENGINE_JAVA_RELIABLERECEIVEDATABASEJNI_H
#define VQENGINE_JAVA_RELIABLERECEIVEDATABASEJNI_H

#include "java/JAPIClassLoader.h"
#include "javalink/JAPI.h"

namespace com::veloq::zavuvivivu::jtransport {

// Registers the seven natives on the class that loader finds, and keeps the
// loader to find com.veloq.zavuvivivu.jms.runtime.interfaces.db.ReceivedEventInfo
// when a database is opened. A Java failure raises its mirror; a refused
// registration java::JAPIException "Registering natives failed".
void registerReliableReceiveDatabaseInterface(const java::details::JAPI& japi, const JAPIClassLoader& loader);

}  // namespace com::veloq::zavuvivivu::jtransport

#endif
