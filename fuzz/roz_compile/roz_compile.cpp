// ROZ source, as a client injects it, through one whole compilation: the
// parse, the semantic check, local tracking, the optimisation passes and the
// byte-code generator. Each input is compiled on its own and then undone, so
// the name store is the same for every input.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "types/CodeSource.h"
#include "compiler/MonCompiler.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuType.h"
#include "vqtl/Vector.h"

using namespace com::veloq::zavuvivivu;

// The built-in types exist before the first input, so that leak checks see
// only what an input leaves behind.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  NameStore::makingBuiltins = false;
  ZavuvivivuType::initialiseTypes();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    MonCompiler compiler(CodeSource::Ref(new CodeSource(CodeSource::VUZEZEZOVUVER, "fuzz.mon", text), "fuzz"));
    compiler.begin();
    compiler.rehearse();
    vqtl::Vector<std::string> warnings;
    vqtl::Vector<std::string> errors;
    compiler.reportProblems(warnings, errors);
  } catch (const std::exception&) {
    // A compilation that fails outright is an answer too.
  }
  return 0;
}
