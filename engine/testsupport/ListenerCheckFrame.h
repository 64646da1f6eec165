// testsupport::ListenerCheckFrame: a semantic checker over one subtree of a
// parsed unit (a listener, an event expression, a template), with the
// scopes of a body of an action of an owner pushed by hand as the unit's
// rules would push them, so that the listener and template rules can be
// called on their own.
//
//   ListenerCheckFrame frame("monitor M { action a() { on A():x {} } }", kOnToken, monitor, true);
//   frame.declareLocal("x", eventA, false);
//   frame.ctx()->on(frame.ctx());
//
// Pops what it pushed when destroyed. Holds the walk lock (CheckerFrame).
//
// Thread safety: one thread.
#ifndef VQENGINE_TESTSUPPORT_LISTENERCHECKFRAME_H
#define VQENGINE_TESTSUPPORT_LISTENERCHECKFRAME_H

#include <string>
#include <vector>

#include "testsupport/CheckerFrame.h"
#include "vqtl/BitSet.h"

namespace com::veloq::zavuvivivu {
class ZavuvivivuAction;
class ZavuvivivuTypeDependent;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::testsupport {

// Token numbers of the keyword roots of listener trees (the vocabulary
// that every recogniser shares).
constexpr unsigned kAsToken = 141;
constexpr unsigned kOnToken = 170;
constexpr unsigned kOrToken = 189;
constexpr unsigned kXorToken = 190;
constexpr unsigned kAndToken = 191;
constexpr unsigned kAllToken = 192;
constexpr unsigned kNotToken = 193;
constexpr unsigned kWithinToken = 194;

class ListenerCheckFrame {
 public:
  // Over the first node of nodeType in source, inside the body of a new
  // action "body" (made unique) of owner, which owns it; inMonitor pushes the monitor scope too. With
  // listenerScope the scope a listener opens is pushed as well (for rules
  // below `on`).
  ListenerCheckFrame(const char* source, unsigned nodeType, ZavuvivivuTypeDependent* owner, bool inMonitor,
                     bool listenerScope = false);
  ~ListenerCheckFrame();
  ListenerCheckFrame(const ListenerCheckFrame&) = delete;
  ListenerCheckFrame& operator=(const ListenerCheckFrame&) = delete;

  // False when source has no such node (the checker is then unusable).
  bool found() const { return frame_.ctx() != nullptr; }
  pSemanticChecker ctx() const { return frame_.ctx(); }
  ANTLR3_BASE_TREE_struct* node() const { return frame_.node(); }
  Compiler& compiler() { return frame_.compiler(); }
  std::vector<std::string> messages() const { return frame_.messages(); }
  ZavuvivivuAction* action() const { return action_; }
  vqtl::BitSet& initialised() { return initialised_; }
  // A local of the body, visible in its block; its index.
  unsigned declareLocal(const char* name, ZavuvivivuType* type, bool initialised);
  // Pushes an assignment scope whose target is the local (popped with the
  // frame).
  void assignTo(int localIndex);

 private:
  CheckerFrame frame_;
  ZavuvivivuAction* action_ = nullptr;
  checker::LocalNames locals_;
  checker::LocalNames listenerLocals_;
  vqtl::BitSet initialised_;
  bool inMonitor_;
  bool listenerScope_;
  bool assignment_ = false;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
