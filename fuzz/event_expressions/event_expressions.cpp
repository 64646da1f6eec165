// The text of an embedded event expression, as a Java application hands it
// to the engine for a listener: the lexer's tokens, then the parse into the
// syntax tree with its limits (text length, nesting), printed in both list
// forms. A bad text must end in the CompilerException that names it, never
// a crash, a deep recursion or a leak.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "FuzzLog.h"
#include "java/expressions/EmbeddedEventExpressionSyntax.h"

using com::veloq::zavuvivivu::EmbeddedEventExpressionSyntax;

// The process logger writes everything the input makes it log, to /dev/null.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  com::veloq::fuzz::fuzzLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    EmbeddedEventExpressionSyntax::tokens(text);
  } catch (const std::exception&) {
    // The lexer's error; the parse is tried all the same.
  }
  try {
    EmbeddedEventExpressionSyntax::treeText(text);
    EmbeddedEventExpressionSyntax::typedTreeText(text);
  } catch (const std::exception&) {
    // The parse's error: the listener is refused with it.
  }
  return 0;
}
