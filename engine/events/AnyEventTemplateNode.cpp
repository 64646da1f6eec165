/*
 * Defines the constructors, copying, trace name and text of the any-type template leaf once as a
 * template and instantiates them for three event kinds, with repeating_ steering both the name and
 * the text.
 */
#include "events/AnyEventTemplateNode.h"

#include "engineclient/StringBuffer.h"

namespace com::veloq::zavuvivivu {

namespace {

// The class name in trace lines: the kind, or REPEATING.
const char* traceName(NodeType kind, bool repeating) {
  // The repeating test comes before the kind, so repeating MATCHED and COMPLETED leaves trace
  // under the same name.
  if (repeating) return "AnyEventTemplateNode<REPEATING>";
  switch (kind) {
    case MATCHED:
      return "AnyEventTemplateNode<MATCHED>";
    case COMPLETED:
      return "AnyEventTemplateNode<COMPLETED>";
    case UNMATCHED:
      return "AnyEventTemplateNode<UNMATCHED>";
  }
  return "AnyEventTemplateNode<UNKNOWN>";
}

}  // namespace

template <NodeType Kind>
AnyEventTemplateNode<Kind>::AnyEventTemplateNode(int32_t templateSlot, int32_t coassignSlot)
    : EventTemplateBaseNode(templateSlot, coassignSlot, Kind, false, true) {
  // The base part is already built at this point, so repeating_ has its value before
  // evaluateName() reads it.
  traceConstruction(evaluateName(), "AnyEventTemplateNode", nullptr, nullptr);
}

template <NodeType Kind>
AnyEventTemplateNode<Kind>::AnyEventTemplateNode(const AnyEventTemplateNode& source, EventExpression* listener)
    : EventTemplateBaseNode(source, listener) {
  traceConstruction(evaluateName(), "AnyEventTemplateNode", &source, listener);
}

template <NodeType Kind>
EventExpressionNode* AnyEventTemplateNode<Kind>::copy(EventExpression* listener) {
  return copyAs<AnyEventTemplateNode>(listener);
}

template <NodeType Kind>
const char* AnyEventTemplateNode<Kind>::evaluateName() const {
  return traceName(Kind, repeating_);
}

template <NodeType Kind>
void AnyEventTemplateNode<Kind>::toString(StringBuffer& out) {
  out << " ( ";
  if (repeating_) out << "all ";
  out << "any";
  capturedText(out);
  out << " ) ";
}

// The member bodies are defined in this source file and the header declares these instantiations
// extern, so a further kind needs its own line here or its users fail to link.
template class AnyEventTemplateNode<MATCHED>;
template class AnyEventTemplateNode<COMPLETED>;
template class AnyEventTemplateNode<UNMATCHED>;

}  // namespace com::veloq::zavuvivivu
