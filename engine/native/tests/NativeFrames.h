// The native frames of NativeFrames.ll, compiled for the tests that unwind
// through them: nativeOuter -> nativeMiddle -> passThroughFrame (C++) ->
// nativeInner -> raiseFromTest (C++). The clause globals are the frames'
// stack-trace and catch records; a landing pad reports its clause through
// landingPadEntered. A test program defines the three callbacks.
#ifndef VQENGINE_NATIVE_TESTS_NATIVEFRAMES_H
#define VQENGINE_NATIVE_TESTS_NATIVEFRAMES_H

#include <cstdint>

#include "native/VeloqException_t.h"

namespace com::veloq::zavuvivivu {
class MThread;
class ZavuvivivuEPLException;
}  // namespace com::veloq::zavuvivivu

extern "C" {
extern const com::veloq::VeloqException_t* outerTrace;
extern const com::veloq::VeloqException_t* outerCatch;
extern const com::veloq::VeloqException_t* middleTrace;
extern const com::veloq::VeloqException_t* innerTrace;

int64_t nativeOuter(com::veloq::zavuvivivu::MThread* thread, com::veloq::zavuvivivu::ZavuvivivuEPLException** out);
void nativeInner(com::veloq::zavuvivivu::MThread* thread);
void nativeWithoutPads(com::veloq::zavuvivivu::MThread* thread);

// Defined by the test program.
void raiseFromTest(com::veloq::zavuvivivu::MThread* thread);
void passThroughFrame(com::veloq::zavuvivivu::MThread* thread);
void landingPadEntered(int clause);
}  // extern "C"

#endif
