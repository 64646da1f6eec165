// The native code generator's place in the walker table: the code generator
// built over LLVMBuilder, which MonCompiler runs instead of the byte-code
// generator while the compiled runtime is on. It produces the same byte code
// (the interpreter stays the fallback and the debugger's path) and, beside
// it, each type's native module.
#include <antlr3.h>

#include "NativeCodeGenerator.h"
#include "compiler/TreeWalkers.h"

namespace com::veloq::zavuvivivu::codegen {

namespace {

pNativeCodeGenerator walker(void* generator) { return static_cast<pNativeCodeGenerator>(generator); }

void generateNative(void* generator) { walker(generator)->code(walker(generator)); }

// Fills the native generator's entry and rule when the engine library loads.
struct Registration {
  Registration() {
    TreeWalkers& table = treeWalkers();
    table.nativeCodeGenerator.create = [](ANTLR3_COMMON_TREE_NODE_STREAM_struct* nodes) -> void* {
      return NativeCodeGeneratorNew(nodes);
    };
    table.nativeCodeGenerator.recognizer = [](void* generator) -> ANTLR3_BASE_RECOGNIZER_struct* {
      return walker(generator)->pTreeParser->rec;
    };
    table.nativeCodeGenerator.free = [](void* generator) { walker(generator)->free(walker(generator)); };
    table.rules.generateNative = &generateNative;
  }
} registration;

}  // namespace

}  // namespace com::veloq::zavuvivivu::codegen
