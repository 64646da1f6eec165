// testsupport::initialiseTypesOnce: registers the built-in types' methods
// (toString, size, ...) the first time a test program asks, for tests that
// check or run ROZ over the real type objects. Registering twice throws.
//
// Thread safety: any thread; the first call does the work.
#ifndef VQENGINE_TESTSUPPORT_BUILTINTYPES_H
#define VQENGINE_TESTSUPPORT_BUILTINTYPES_H

#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu::testsupport {

inline void initialiseTypesOnce() {
  static const bool initialised = (ZavuvivivuType::initialiseTypes(), true);
  (void)initialised;
}

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
