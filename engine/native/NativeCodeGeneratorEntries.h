// The native code generator's walker-table entry (NativeCodeGeneratorEntries.cpp)
// and what it keeps of its last walk: the scope records still live when the
// walk ended, 0 after every walk that ended normally or by an exception (the
// rule `code` pops them all), so that tests can see no record outlive a walk.
//
// Thread safety: the count is written by the compiling thread at the end of
// each walk and may be read from any thread afterwards.
#ifndef VQENGINE_NATIVE_NATIVECODEGENERATORENTRIES_H
#define VQENGINE_NATIVE_NATIVECODEGENERATORENTRIES_H

namespace com::veloq::zavuvivivu::codegen {

unsigned nativeLiveScopeRecordsAfterLastWalk();

}  // namespace com::veloq::zavuvivivu::codegen

#endif
