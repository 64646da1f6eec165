// StatusReporterImplJava: the natives through which Java plug-ins report
// user status values (com.tarnwell.connectivity.impl.veloq.StatusReporterImpl),
// into the engine environment the connectivity manager was made with.
//
// An item is named in Java by a handle that the engine keeps in a table of
// live items, not by the item's address: a handle deleted already, or never
// given, raises "Unknown status item" in Java instead of freeing twice or
// writing into freed memory. Handle 0 is ignored by delete and set.
//
// Thread safety: the table has its own mutex; the natives run on any Java
// thread. init runs once, during the Java start.
#ifndef VQENGINE_CONNECTIVITY_STATUSREPORTERIMPLJAVA_H
#define VQENGINE_CONNECTIVITY_STATUSREPORTERIMPLJAVA_H

#include <cstdint>

#include "connectivity/java/JavaShims.h"

namespace com::tarnwell::connectivity10_11_1 {

class StatusReporterImplJava {
 public:
  // Registers the four natives on StatusReporterImpl (found through loader,
  // or on the class path when it is null), then keeps the engine environment
  // of the process's connectivity manager.
  static void init(const JAPI& japi, const Global<JavaAPIs::Object>& loader);

  static int64_t createStatusItemImpl(const char* key, const char* value);
  static void deleteStatusItemImpl(int64_t item);
  static void setStatusItemImpl(int64_t item, const char* value);
  // values must convert to a map.
  static void setStatusMapImpl(const JAPI& japi, const Local<JavaAPIs::Object>& values);

  // Not owned; null before init or without a manager.
  static com::veloq::zavuvivivu::ZavuvivivuEnvironment* zavuvivivuEnv;
};

}  // namespace com::tarnwell::connectivity10_11_1

#endif
