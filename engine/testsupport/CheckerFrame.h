// testsupport::CheckerFrame: a semantic checker made the way a compilation
// makes it (over the tree of a parsed type name, reporting to that
// compilation), whose scopes a test pushes and pops by hand, so that the
// checker's routines can be called as its rules call them.
//
//   CheckerFrame frame;
//   CHECKER_PUSH(frame.ctx(), global);
//   checker::enterUnit(frame.ctx(), false, nullptr, nullptr, false);
//   checker::error(frame.ctx(), frame.node(), "first");
//
// The frame holds the walk lock (Compiler::walkMutex) while it lives.
//
// Thread safety: one thread.
#ifndef VQENGINE_TESTSUPPORT_CHECKERFRAME_H
#define VQENGINE_TESTSUPPORT_CHECKERFRAME_H

#include <memory>
#include <string>
#include <vector>

#include "SemanticChecker.h"
#include "compiler/Compiler.h"
#include "compiler/checker/CheckerScopes.h"
#include "compiler/checker/CheckerSupport.h"
#include "threads/AutoMutex.h"

// Pushes a frame of the scope (the new top) and pops the top one, as the
// generated rules do; a popped frame stays on the stack for the next push.
#define CHECKER_PUSH(ctx, scope) (CHECKER_TOP(ctx, scope) = (ctx)->pSemanticChecker_##scope##Push(ctx))
#define CHECKER_POP(ctx, scope)                               \
  do {                                                        \
    --CHECKER_DEPTH(ctx, scope);                              \
    CHECKER_TOP(ctx, scope) = CHECKER_DEPTH(ctx, scope) == 0 \
                                  ? nullptr                   \
                                  : CHECKER_FRAME(ctx, scope, CHECKER_DEPTH(ctx, scope) - 1); \
  } while (false)

namespace com::veloq::zavuvivivu::testsupport {

class CheckerFrame {
 public:
  // A checker over the tree of text, a type name (parsed, not walked).
  explicit CheckerFrame(const char* text = "integer");
  // A checker over the subtree of the first node of type nodeType (depth
  // first) in the tree of source, a whole unit (parsed, not walked).
  CheckerFrame(const char* source, unsigned nodeType);
  ~CheckerFrame();
  CheckerFrame(const CheckerFrame&) = delete;
  CheckerFrame& operator=(const CheckerFrame&) = delete;

  pSemanticChecker ctx() const { return ctx_; }
  Compiler& compiler() { return compiler_; }
  // The tree's first node (the type name's first node, or the subtree's
  // root).
  ANTLR3_BASE_TREE_struct* node() const;
  // The messages recorded so far, errors and warnings, in order; warnings
  // prefixed "warning: ".
  std::vector<std::string> messages() const;

 private:
  com::veloq::AutoMutex walking_;
  Compiler compiler_;
  pSemanticChecker ctx_ = nullptr;
  // For a subtree: its root and the walker's own node stream.
  ANTLR3_BASE_TREE_struct* subtree_ = nullptr;
  ANTLR3_COMMON_TREE_NODE_STREAM_struct* nodes_ = nullptr;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
