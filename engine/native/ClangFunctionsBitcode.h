// The maths module that native code inlines: LLVM bitcode for x86-64 Linux,
// built from maths/ClangFunctions.c by clang-19 -O2 -emit-llvm when the
// engine is built, and embedded in the program.
//
// Thread safety: constant data.
#ifndef VQENGINE_NATIVE_CLANGFUNCTIONSBITCODE_H
#define VQENGINE_NATIVE_CLANGFUNCTIONSBITCODE_H

#include <cstddef>

namespace com::veloq {

extern const unsigned char clangFunctionsModule[];
extern const size_t clangFunctionsModuleSize;

}  // namespace com::veloq

#endif
