// testsupport::initialiseTypesOnce: registers the built-in types' methods
// (toString, size, ...) the first time a test program asks, unless the
// engine's initialize did, for tests that check or run ROZ over the real
// type objects. Registering twice throws.
//
// Thread safety: any thread; the first call does the work.
#ifndef VQENGINE_TESTSUPPORT_BUILTINTYPES_H
#define VQENGINE_TESTSUPPORT_BUILTINTYPES_H

#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu::testsupport {

inline void initialiseTypesOnce() {
  // The engine's own initialisation may have registered them already.
  static const bool initialised = (ZavuvivivuType::typesInitialised() || (ZavuvivivuType::initialiseTypes(), true));
  (void)initialised;
}

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
