/*
 * Builds the node for one stream listener over the flow of its input stream and keeps the slot
 * that refers to it from dangling. The factory creates the node, gives it an id for a persistent
 * owner and hands it to the network; the destructor clears the attached slot.
 */
#include "execution/MScriptElement.h"

#include <string>

#include "engineclient/StringBuffer.h"
#include "execution/Context.h"
#include "streams/StreamListenerDefinition.h"
#include "types/CorrObjBaseConstructorArgs.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuStream.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu::esq {

MScriptElement* MScriptElement::make(Network& network, const StreamListenerDefinition* definition,
                                     ZavuvivivuValue* stackTop, ZavuvivivuValue*,
                                     const CorrObjBaseConstructorArgs& args) {
  auto* input = static_cast<ZavuvivivuStream*>(stackTop->o);
  // Checked before takeOrdinal, so a stream without a flow uses up no ordinal.
  if (input == nullptr || input->flow == nullptr) return nullptr;
  auto* element = new MScriptElement(definition, input->flow, network.takeOrdinal());
  if (args.persistent) {
    if (args.context != nullptr) {
      element->init(*args.context);
    } else {
      // fetch_add returns the old value: a counter at 7 gives id 7 and moves to 8.
      element->setObjId(static_cast<uint64_t>(Context::nextObjId.fetch_add(1)));
    }
  }
  network.addNode(element);
  return element;
}

MScriptElement::MScriptElement(const StreamListenerDefinition* definition, Flow* input, uint64_t ordinal)
    : NodeScaffold(ordinal), definition_(definition), input_(input) {}

MScriptElement::~MScriptElement() {
  // The slot must still exist here, so its holder detaches it before going away.
  if (listener_ != nullptr) *listener_ = nullptr;
}

void MScriptElement::toStringAll(StringBuffer& out) const {
  std::string file;
  uint32_t line = 0;
  if (definition_ != nullptr) {
    if (ZavuvivivuTypeDependent* holder = definition_->getParent()) file = holder->getFilename();
    if (definition_->action != nullptr) line = definition_->action->firstLine;
  }
  out << "\t\t\t\tStream listener at " << file.c_str() << " line " << std::to_string(line).c_str() << ":\n";
}

}  // namespace com::veloq::zavuvivivu::esq
