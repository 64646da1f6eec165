// NativeRuntimeConfig: the start-up settings the native back end reads when
// it prepares the process for compiled code: whether the compiled runtime
// is selected and the folder of its compiled-code cache (empty: no cache).
// The engine's settings record (core/ZavuvivivuConfig.h) is made of it,
// so the command line and the configuration files fill it with the rest;
// the back end reads it without knowing that record.
//
// Thread safety: as SetOnceOption: written on the main thread during
// start-up, read-only afterwards.
#ifndef VQENGINE_RUNTIME_NATIVERUNTIMECONFIG_H
#define VQENGINE_RUNTIME_NATIVERUNTIMECONFIG_H

#include <string>

#include "runtime/SetOnceOption.h"

namespace com::veloq::zavuvivivu {

struct NativeRuntimeConfig {
  SetOnceOption<bool> runtimeCompiled;
  SetOnceOption<std::string> runtimeCacheDir;
};

}  // namespace com::veloq::zavuvivivu

#endif  // VQENGINE_RUNTIME_NATIVERUNTIMECONFIG_H
