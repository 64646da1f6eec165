// The byte-code generator's place in the walker table: the code generator
// built over the empty builder.
#include <antlr3.h>

#include "NonLLVMCodeGenerator.h"
#include "compiler/TreeWalkers.h"

namespace com::veloq::zavuvivivu::codegen {

namespace {

pNonLLVMCodeGenerator walker(void* generator) { return static_cast<pNonLLVMCodeGenerator>(generator); }

void generateByteCode(void* generator) { walker(generator)->code(walker(generator)); }

// Fills the byte-code generator's entry and rule when the engine library
// loads.
struct Registration {
  Registration() {
    TreeWalkers& table = treeWalkers();
    table.byteCodeGenerator.create = [](ANTLR3_COMMON_TREE_NODE_STREAM_struct* nodes) -> void* {
      return NonLLVMCodeGeneratorNew(nodes);
    };
    table.byteCodeGenerator.recognizer = [](void* generator) -> ANTLR3_BASE_RECOGNIZER_struct* {
      return walker(generator)->pTreeParser->rec;
    };
    table.byteCodeGenerator.free = [](void* generator) { walker(generator)->free(walker(generator)); };
    table.rules.generateByteCode = &generateByteCode;
  }
} registration;

}  // namespace

}  // namespace com::veloq::zavuvivivu::codegen
