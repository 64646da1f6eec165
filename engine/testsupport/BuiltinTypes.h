// testsupport::initialiseTypesOnce: registers the built-in types' methods
// (toString, size, ...) the first time a test program asks, unless the
// engine's initialize did, for tests that check or run ROZ over the real
// type objects. Registering twice throws.
//
// testsupport::finishBuiltinsOnce: that, and the built-ins finished, as in an
// engine after its start-up: the types a program makes from then on are the
// program's own, and containers made then (a program's sequence<Tick>) get
// their methods as they are made. For test programs that run ROZ using such
// containers (call it from a global test environment).
//
// Thread safety: any thread; the first call does the work.
#ifndef VQENGINE_TESTSUPPORT_BUILTINTYPES_H
#define VQENGINE_TESTSUPPORT_BUILTINTYPES_H

#include "types/NameStore.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu::testsupport {

inline void initialiseTypesOnce() {
  // The engine's own initialisation may have registered them already.
  static const bool initialised = (ZavuvivivuType::typesInitialised() || (ZavuvivivuType::initialiseTypes(), true));
  (void)initialised;
}

inline void finishBuiltinsOnce() {
  initialiseTypesOnce();
  if (NameStore::makingBuiltins) NameStore::finishBuiltins();
}

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
