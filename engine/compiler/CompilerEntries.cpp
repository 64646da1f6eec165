// The parser's entry rules besides `code`: a type-derivation text, a single
// event definition and a single type name.
#include "compiler/Compiler.h"

#include "types/CompilerException.h"
#include "compiler/CompilerParse.h"

namespace com::veloq::zavuvivivu {

ANTLR3_BASE_TREE_struct* Compiler::parseEntry(Entry entry) {
  pEngineProgramParser parser = parse_->parser;
  switch (entry) {
    case Entry::typeDeriver: return keepTree(parser->typeDeriver(parser).tree);
    case Entry::soloEvent: return keepTree(parser->soloevent(parser).tree);
    case Entry::soloTypeDeclaration: return keepTree(parser->solotypedeclaration(parser).tree);
  }
  return nullptr;
}

void Compiler::throwFirstError() const {
  for (unsigned long i = 0; i < problems_.count(); ++i) {
    if (problems_[i].error) throw CompilerException(problems_[i].message, "CompilerException");
  }
}

}  // namespace com::veloq::zavuvivivu
