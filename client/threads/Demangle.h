// demangle: readable type names for log lines and diagnostics.
//
// Thread safety: may be called from any thread.
#ifndef VQCLIENT_THREADS_DEMANGLE_H
#define VQCLIENT_THREADS_DEMANGLE_H

#include <string>
#include <typeinfo>

namespace com::veloq {

// The demangled name of t; when demangling fails, the raw name without one
// leading '*'.
std::string demangle(const std::type_info& t);

}  // namespace com::veloq

#endif
