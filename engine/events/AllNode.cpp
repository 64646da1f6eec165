#include "events/AllNode.h"

#include <memory>

#include "events/EventExpression.h"
#include "events/EventExpressionDead.h"
#include "execution/Context.h"
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {

AllNode::AllNode(const AllNode& source, EventExpression* listener, EventExpressionNode* operand)
    : OperatorNode(operand),
      listener_(listener),
      compiled_(source.compiled_ != nullptr ? source.compiled_ : const_cast<AllNode*>(&source)),
      fresh_(source.fresh_),
      fired_(source.fired_ != 0 && source.fresh_ == 0 ? 1 : 0),
      operandActive_(source.operandActive_) {
  if (operandActive_ != 0) {
    try {
      child_->evaluate(false);
    } catch (...) {
      // The caller still owns the operand and deletes it; the base's
      // destructor, which runs now, must not.
      child_ = nullptr;
      throw;
    }
  }
}

EventExpressionNode* AllNode::copy(EventExpression* listener) {
  const AllNode& source = fresh_ != 0 && compiled_ != nullptr ? *compiled_ : *this;
  std::unique_ptr<EventExpressionNode> operand(source.child_->copy(listener));
  auto* node = new AllNode(*this, listener, operand.get());
  operand.release();
  return node;
}

void AllNode::setRoot(EventExpressionNode* root) {
  root_ = root;
  OperatorNode::setRoot(root);
}

void AllNode::stopOperand() {
  operandActive_ = 0;
  child_->stopEvaluation();
  fresh_ = 0;
}

uint8_t AllNode::evaluate(bool recovering) {
  if (fired_ != 0) {
    if (operandActive_ != 0) {
      operandActive_ = 0;
      child_->stopEvaluation();
    }
    return kTrueForever;
  }
  operandActive_ = 1;
  const uint8_t r = child_->evaluate(recovering);
  if ((r & kValueBit) != 0) {
    // A compiled tree (no listener, no root) has nowhere to put a new tree.
    if (!recovering && listener_ != nullptr && root_ != nullptr) spawn();
    fired_ = 1;
    stopOperand();
    return kTrueForever;
  }
  if (r == kFalseForever) {
    stopOperand();
    return kFalseForever;
  }
  fresh_ = 0;
  return r;
}

void AllNode::spawn() {
  if (fresh_ != 0) {
    throw ZavuvivivuException("Uncontrolled triggering of \"all\" operator - infinite loop", "StackOverflowException");
  }
  // The new tree may run the listener's action, which may end the listener
  // and delete this tree with it: only these locals are read afterwards.
  EventExpression* listener = listener_;
  const int64_t listenerId = listener->getId();
  Context* context = listener->getContext();

  fresh_ = 1;
  EventExpressionNode* tree;
  try {
    tree = root_->copy(listener);
  } catch (...) {
    fresh_ = 0;
    throw;
  }
  fresh_ = 0;
  tree->setId(nextId());
  tree->setRoot(tree);
  listener->addTree(tree);
  // The new tree's firing, if any, is not waited for: the present
  // evaluation goes on at once, and an action of the new tree that
  // suspended is finished from the context's fast-track queue.
  EventExpression::continueInContext(context, listener->evaluateTree(tree));
  if (context != nullptr && context->isFinishedListener(listenerId)) throw EventExpressionDead();
}

}  // namespace com::veloq::zavuvivivu
