#include "execution/MScriptElement.h"

#include "execution/Context.h"
#include "types/CorrObjBaseConstructorArgs.h"
#include "types/ZavuvivivuStream.h"

namespace com::veloq::zavuvivivu::esq {

MScriptElement* MScriptElement::make(Network& network, const StreamListenerDefinition* definition,
                                     ZavuvivivuValue* stackTop, ZavuvivivuValue*,
                                     const CorrObjBaseConstructorArgs& args) {
  auto* input = static_cast<ZavuvivivuStream*>(stackTop->o);
  if (input == nullptr || input->flow == nullptr) return nullptr;
  auto* element = new MScriptElement(definition, input->flow, network.takeOrdinal());
  if (args.persistent) {
    if (args.context != nullptr) {
      element->init(*args.context);
    } else {
      element->setObjId(static_cast<uint64_t>(Context::nextObjId.fetch_add(1)));
    }
  }
  network.addNode(element);
  return element;
}

MScriptElement::MScriptElement(const StreamListenerDefinition* definition, Flow* input, uint64_t ordinal)
    : NodeScaffold(ordinal), definition_(definition), input_(input) {}

MScriptElement::~MScriptElement() {
  if (listener_ != nullptr) *listener_ = nullptr;
}

}  // namespace com::veloq::zavuvivivu::esq
