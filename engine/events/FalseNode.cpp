/*
 * Answers false for ever on every evaluation; it keeps no state, so stopping, coassigning and
 * persisting do nothing.
 */
#include "events/FalseNode.h"

namespace com::veloq::zavuvivivu {

uint8_t FalseNode::evaluate(bool) { return kFalseForever; }
void FalseNode::stopEvaluation() {}
void FalseNode::coassign(vqtl::Vector<ZavuvivivuEvent*>&) {}
EventExpressionNode* FalseNode::copy(EventExpression*) { return new FalseNode(); }
void FalseNode::persistValues(persistence::TypedValuesIterator&) {}

}  // namespace com::veloq::zavuvivivu
