// CheckSite: what the semantic checker's C++ helpers (type use, calls,
// members, operators, literals) need of the walk that calls them: a place
// to report errors, the type whose declarations are being checked, and
// whether a member declaration is open.
//
// The generated checker hands its rules' helpers a site over its scopes;
// tests hand them a recording site, so the helpers are checked directly over
// types in the name store.
//
// Thread safety: a site belongs to one walk, used by one thread.
#ifndef VQENGINE_COMPILER_CHECKER_CHECKSITE_H
#define VQENGINE_COMPILER_CHECKER_CHECKSITE_H

#include <string>

struct ANTLR3_BASE_TREE_struct;

namespace com::veloq::zavuvivivu {

class ZavuvivivuTypeDependent;

class CheckSite {
 public:
  using Node = ANTLR3_BASE_TREE_struct;

  virtual ~CheckSite() = default;

  // Reports an error at node (null: no position); the walk decides whether
  // it is shown (one error per statement or argument).
  virtual void error(Node* node, const std::string& message) = 0;
  // The type whose declarations are being checked; null when there is none.
  virtual ZavuvivivuTypeDependent* owner() const = 0;
  // Whether one of owner's member declarations is being checked.
  virtual bool inMemberDeclaration() const = 0;
  // Whether the source being checked comes from a package (its string
  // texts never reach the log).
  virtual bool fromPackage() const = 0;
};

}  // namespace com::veloq::zavuvivivu

#endif
