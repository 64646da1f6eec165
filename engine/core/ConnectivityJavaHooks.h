// ConnectivityJavaHooks: the one table through which the engine core reaches
// the Java side of the connectivity host (its conversion between the host's
// data_t values and Java objects), which lives in a layer above it. The
// connectivity layer fills the table when the engine library loads
// (connectivity/CoreHooksRegistration.cpp), so the core names none of the
// host's Java classes. Every entry starts as the answer of an engine without
// a connectivity host (nothing done, an empty value), which is what a caller
// gets while nothing has filled it.
//
//   connectivityJavaHooks.initJavaConversion(api);
//
// Each entry keeps the contract and the threads of the host operation behind
// it (connectivity/java/JavaConversion.h, connectivity/java/JavaShims.h).
//
// Thread safety: the entries are written before main starts (static
// initialisation of the engine library) and only read afterwards, from any
// thread.
#ifndef VQENGINE_CORE_CONNECTIVITYJAVAHOOKS_H
#define VQENGINE_CORE_CONNECTIVITYJAVAHOOKS_H

#include "connectivity/data_t.h"
#include "javalink/JAPI.h"

namespace com::veloq::zavuvivivu {

struct ConnectivityJavaHooks {
  using data_t = com::tarnwell::connectivity10_11_1::data_t;
  using JAPI = java::details::JAPI;
  using JavaObject = java::details::Local<java::details::APIs::Object>;

  // Readies the host's Java conversion when no Java connectivity plug-in has
  // (on the start-up thread, before other threads use Java).
  void (*initJavaConversion)(const JAPI& api) = [](const JAPI&) {};
  // The host's value of a Java object (a map, a list, a boxed scalar ...);
  // throws what the conversion throws for an object it cannot convert.
  data_t (*javaObjectToData)(const JAPI& api, const JavaObject& object) = [](const JAPI&, const JavaObject&) {
    return data_t();
  };
};

// The process-wide table.
extern ConnectivityJavaHooks connectivityJavaHooks;

}  // namespace com::veloq::zavuvivivu

#endif  // VQENGINE_CORE_CONNECTIVITYJAVAHOOKS_H
