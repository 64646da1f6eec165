/*
 * Ties the tree walk to the compiler and the interpreter: annotations, lines and text are read
 * through the ANTLR3 structures, refused constructs and excessive nesting end in
 * CompilerException, and finished code goes through the macro merging pass before an action
 * receives it.
 */
#include "compiler/codegen/CodegenSupport.h"

#include <antlr3.h>

#include "compiler/ASTNode.h"
#include "compiler/Compiler.h"
#include "types/CompilerException.h"
#include "interpreter/Interpreter.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuDynamicCallableType.h"

namespace com::veloq::zavuvivivu::codegen {

ASTNode* meta(ANTLR3_BASE_RECOGNIZER_struct* recognizer, Node node) {
  // userp is untyped, so the cast holds only while it points at the running Compiler.
  return static_cast<Compiler*>(recognizer->state->userp)->getNodeMeta(node);
}

int lineOf(Node node) { return static_cast<int>(node->getLine(node)); }

std::string textOf(Node node) {
  pANTLR3_STRING text = node->getText(node);
  return text != nullptr && text->chars != nullptr ? reinterpret_cast<const char*>(text->chars) : "";
}

void unsupported(Node node, const char* construct) {
  throw CompilerException(node != nullptr ? lineOf(node) : -1,
                          std::string("Code generation is not available for ") + construct, kInternalException);
}

NestingGuard::NestingGuard(uint32_t* depth, Node node, const char* what) : depth_(depth) {
  if (depth_ == nullptr) return;
  if (*depth_ >= kMaxCodegenNesting) {
    depth_ = nullptr;
    throw CompilerException(node != nullptr ? lineOf(node) : -1,
                            "Nesting too deep for the code generator: more than " +
                                std::to_string(kMaxCodegenNesting) + " levels of " + what,
                            kInternalException);
  }
  // Counted only after the check: a constructor that throws runs no destructor, so an earlier
  // increment would never be taken back.
  ++*depth_;
}

// Counters 4, 2, 7 with a body f whose signature is named T give :f:T:2:7; without a body they
// give :4:2:7.
std::string anonymousName(ZavuvivivuAction* body, const std::vector<uint32_t>& counters) {
  std::string name;
  size_t from = 0;
  if (body != nullptr) {
    name += ":" + body->getName();
    ZavuvivivuDynamicCallableType* signature = body->getCallableType();
    name += ":" + (signature != nullptr ? signature->getFullName() : std::string());
    from = 1;
  }
  for (size_t i = from; i < counters.size(); ++i) name += ":" + std::to_string(counters[i]);
  return name;
}

// Takes over the caller's list, which should not be read afterwards; zero passes install it
// unmerged.
void installCode(ZavuvivivuAction* action, Code& code, int passes) {
  Code merged = std::move(code);
  for (int i = 0; i < passes; ++i) {
    Code next = Interpreter::mergeToMacroOpcodes(merged);
    merged = std::move(next);
  }
  action->setCode(merged);
}

}  // namespace com::veloq::zavuvivivu::codegen
