// testsupport::TamperedCheck: while it lives, the semantic checker's entry
// rule runs as usual and then hands the checked tree to a test function,
// which may change node types so that the walkers after the checker meet a
// tree they do not expect (a recognition error). The previous rule returns
// at destruction.
//
//   TamperedCheck tamper([](pANTLR3_BASE_TREE root) { ... });
//   unit.compile(text);
//
// Thread safety: make and destroy it while no compilation runs; the
// function runs on the compilation's thread.
#ifndef VQENGINE_TESTSUPPORT_TAMPEREDCHECK_H
#define VQENGINE_TESTSUPPORT_TAMPEREDCHECK_H

#include <functional>

#include "compiler/TreeWalkers.h"

struct ANTLR3_BASE_TREE_struct;

namespace com::veloq::zavuvivivu::testsupport {

class TamperedCheck {
 public:
  using Tamper = std::function<void(ANTLR3_BASE_TREE_struct* root)>;

  explicit TamperedCheck(Tamper tamper);
  ~TamperedCheck();
  TamperedCheck(const TamperedCheck&) = delete;
  TamperedCheck& operator=(const TamperedCheck&) = delete;

  // Gives node the node type type (its text unchanged).
  static void retype(ANTLR3_BASE_TREE_struct* node, unsigned type);
  // The first node of type in pre-order below root, or null.
  static ANTLR3_BASE_TREE_struct* find(ANTLR3_BASE_TREE_struct* root, unsigned type);

 private:
  decltype(TreeWalkerRules::checkCode) saved_;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
