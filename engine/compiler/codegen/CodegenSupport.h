// CodegenSupport: what every rule of the code generator shares besides the
// byte-code helpers: the emitting site (builder, type, action, exception
// edge), the value an expression rule returns, the annotation of a node,
// the nesting guard, the refusal of constructs that have no code yet, and
// installing a finished list on an action.
//
// The site and the value are templates over the builder (NonLLVMBuilder.h
// lists what a builder provides); each build of the walker instantiates
// them for its own builder. Only the generated walker and the tests
// include this header.
//
// Thread safety: everything here runs on the compilation's thread.
#ifndef VQENGINE_COMPILER_CODEGEN_CODEGENSUPPORT_H
#define VQENGINE_COMPILER_CODEGEN_CODEGENSUPPORT_H

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "compiler/codegen/BytecodeEmit.h"

struct ANTLR3_BASE_RECOGNIZER_struct;
struct ANTLR3_BASE_TREE_struct;

namespace com::veloq::zavuvivivu {
struct ASTNode;
class ZavuvivivuAction;
class ZavuvivivuTypeDependent;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::codegen {

using Node = ANTLR3_BASE_TREE_struct*;

// Where a rule emits: the innermost TopLevelScope's builder and type, the
// innermost ActionScope's action and native function, the innermost
// TryBlockScope's exception edge. Empty where the scope is not live.
template <class B>
struct Site {
  B* builder = nullptr;
  ZavuvivivuTypeDependent* owner = nullptr;
  ZavuvivivuAction* action = nullptr;
  typename B::Action* native = nullptr;
  typename B::BasicBlock exceptionBlock{};
  typename B::Value exceptionValue{};
  // The try blocks open between the innermost loop and here: a break or
  // continue leaves each of them.
  uint32_t loopTries = 0;

  // The first native argument of the current action's function.
  typename B::Value first() const { return builder->firstArg(native); }
};

// An expression's code (leaving its value on the interpreter's stack) and
// its native value. Moving it moves the code's nodes.
// A builder's two-operand comparison, as a member pointer: each builder
// takes its handles by value or by reference, the same for every one.
template <class B>
using BinaryOperation = decltype(&B::CreateICmpEQ);

template <class B>
struct ExpressionValue {
  Code code;
  typename B::Value native{};
};

// The annotation of node (made on demand) through the compiler that runs
// the walk, which is the recogniser's user pointer.
ASTNode* meta(ANTLR3_BASE_RECOGNIZER_struct* recognizer, Node node);
// The source line of node's token.
int lineOf(Node node);
// The text of node's token.
std::string textOf(Node node);

// Raises the CompilerException that ends a compilation using a construct
// the code generator has no code for: "Code generation is not available
// for <construct>" at node's line.
[[noreturn]] void unsupported(Node node, const char* construct);

// The deepest nesting of statements, and separately of expressions, that
// the code generator walks; one level more raises CompilerException
// "Nesting too deep for the code generator: more than <limit> levels of
// <what>" ("OtherInternalException") instead of recursing further.
inline constexpr unsigned kMaxCodegenNesting = 1000;

// One level of nesting for the life of the rule invocation that declares
// it (declare it in the rule's @declarations); a null counter counts
// nothing.
class NestingGuard {
 public:
  NestingGuard(uint32_t* depth, Node node, const char* what);
  ~NestingGuard() {
    if (depth_ != nullptr) --*depth_;
  }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;

 private:
  uint32_t* depth_;
};

// Calls undo(context) when it is destroyed by an exception unwinding the
// scope that declared it, and does nothing otherwise.
template <class Context>
class OnUnwind {
 public:
  OnUnwind(void (*undo)(Context), Context context)
      : undo_(undo), context_(context), unwinding_(std::uncaught_exceptions()) {}
  ~OnUnwind() {
    if (std::uncaught_exceptions() > unwinding_) undo_(context_);
  }
  OnUnwind(const OnUnwind&) = delete;
  OnUnwind& operator=(const OnUnwind&) = delete;

 private:
  void (*undo_)(Context);
  Context context_;
  int unwinding_;
};

// The anonymous name of the rules' genAnonymousName: with body, ":" and its
// name, ":" and its signature type's name, then ":" and each counter but
// the first; without, ":" and each counter.
std::string anonymousName(ZavuvivivuAction* body, const std::vector<uint32_t>& counters);

// Passes code through the macro merging pass passes times and installs the
// result on action.
void installCode(ZavuvivivuAction* action, Code& code, int passes);

}  // namespace com::veloq::zavuvivivu::codegen

#endif
