// Store::JavaSide: what a distributed store holds of the Java cache: its
// Java store object (an AbstractStore made by the store manager) and the
// class loader of that object's class, which every Java call for the store
// and its tables makes the calling thread's context class loader. Kept out
// of Store.h so that the JNI headers stay with the distributed code.
//
// Thread safety: immutable; the references are global and valid on any
// thread.
#ifndef PLUGINS_EPL_TABLES_STOREJAVASIDE_H
#define PLUGINS_EPL_TABLES_STOREJAVASIDE_H

#include "JCache.h"
#include "Store.h"

namespace com::veloq::storage_plugin {

struct Store::JavaSide {
  JavaObject javaStore;
  JavaObject javaClassLoader;
};

}  // namespace com::veloq::storage_plugin

#endif
