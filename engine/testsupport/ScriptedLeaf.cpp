/*
 * Keeps the leaves' registrations in step with a shared board and turns a firing by name into
 * evaluations of the trees that hold those leaves. A leaf enters the board's list on a waiting
 * evaluation or as the copy of a registered leaf, and goes from it when stopped, fired with a
 * final result or destroyed. The board is held by reference, so it must outlive its leaves.
 */
#include "testsupport/ScriptedLeaf.h"

#include <algorithm>

#include "engineclient/StringBuffer.h"
#include "events/EventExpression.h"

namespace com::veloq::zavuvivivu::testsupport {

int LeafBoard::registeredCount(const std::string& name) const {
  return static_cast<int>(
      std::count_if(registered.begin(), registered.end(), [&](ScriptedLeaf* l) { return l->name() == name; }));
}

int LeafBoard::fire(const std::string& name, Context& context, uint8_t result) {
  // The matches are gathered first because a final result takes a leaf out of registered, which
  // would upset a loop over that list. Leaves that register while the activations are evaluated
  // wait for the next call.
  std::vector<ScriptedLeaf*> firing;
  for (ScriptedLeaf* leaf : registered) {
    if (leaf->name() == name) firing.push_back(leaf);
  }
  std::vector<EventExpressionActivation> activations;
  for (ScriptedLeaf* leaf : firing) activations.push_back(leaf->fire(result));
  for (const EventExpressionActivation& a : activations) a.evaluate(context);
  return static_cast<int>(firing.size());
}

std::string LeafBoard::take() {
  std::string calls;
  for (const std::string& entry : log) {
    // The suffix is 9 characters long: "a.register" has 10 and is skipped, while "a.evaluate" is
    // kept.
    if (entry.size() > 9 && entry.compare(entry.size() - 9, 9, ".register") == 0) continue;
    if (!calls.empty()) calls += ' ';
    calls += entry;
  }
  log.clear();
  return calls;
}

std::string textOf(EventExpressionNode& node) {
  StringBuffer out;
  node.toString(out);
  out.terminate();
  return out.data;
}

ScriptedLeaf::ScriptedLeaf(LeafBoard& board, std::string name, uint8_t result)
    : board_(board), name_(std::move(name)), result_(result) {}

// A copy takes the current result but not the root, which stays null until setRoot.
ScriptedLeaf::ScriptedLeaf(const ScriptedLeaf& source, EventExpression* listener)
    : board_(source.board_), name_(source.name_), result_(source.result_), listener_(listener) {
  if (source.registered_) {
    registered_ = true;
    board_.registered.push_back(this);
  }
}

ScriptedLeaf::~ScriptedLeaf() {
  unregister();
  ++board_.destroyed;
}

void ScriptedLeaf::unregister() {
  if (!registered_) return;
  registered_ = false;
  board_.registered.erase(std::find(board_.registered.begin(), board_.registered.end(), this));
}

uint8_t ScriptedLeaf::evaluate(bool recovering) {
  board_.log.push_back(name_ + (recovering ? ".evaluate(recovering)" : ".evaluate"));
  // registered_ keeps a second waiting evaluation from listing the leaf twice, which unregister,
  // erasing one entry, could not undo.
  if ((result_ & kFinalBit) == 0 && !registered_) {
    registered_ = true;
    board_.registered.push_back(this);
    board_.log.push_back(name_ + ".register");
  }
  return result_;
}

void ScriptedLeaf::stopEvaluation() {
  board_.log.push_back(name_ + ".stop");
  unregister();
}

void ScriptedLeaf::coassign(vqtl::Vector<ZavuvivivuEvent*>&) { board_.log.push_back(name_ + ".coassign"); }

EventExpressionNode* ScriptedLeaf::copy(EventExpression* listener) {
  board_.log.push_back(name_ + ".copy");
  return new ScriptedLeaf(*this, listener);
}

void ScriptedLeaf::persistValues(persistence::TypedValuesIterator&) {}

void ScriptedLeaf::toString(StringBuffer& out) { out << name_.c_str(); }

EventExpressionActivation ScriptedLeaf::fire(uint8_t result) {
  result_ = result;
  if ((result & kFinalBit) != 0) unregister();
  return EventExpressionActivation{root_, listener_, root_ != nullptr ? root_->getId() : 0,
                                   listener_ != nullptr ? listener_->getId() : 0};
}

}  // namespace com::veloq::zavuvivivu::testsupport
