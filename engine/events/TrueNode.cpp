/*
 * Answers true for ever without state, so stopping, coassigning and persisting do nothing and a
 * copy needs no listener.
 */
#include "events/TrueNode.h"

namespace com::veloq::zavuvivivu {

uint8_t TrueNode::evaluate(bool) { return kTrueForever; }
void TrueNode::stopEvaluation() {}
void TrueNode::coassign(vqtl::Vector<ZavuvivivuEvent*>&) {}
EventExpressionNode* TrueNode::copy(EventExpression*) { return new TrueNode(); }
void TrueNode::persistValues(persistence::TypedValuesIterator&) {}

}  // namespace com::veloq::zavuvivivu
