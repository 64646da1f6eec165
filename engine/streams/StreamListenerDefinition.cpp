#include "streams/StreamListenerDefinition.h"

#include "streams/DefinitionTables.h"

namespace com::veloq::zavuvivivu::esq {

void StreamListenerDefinition::init() {
  createStreamListenerDefinitionTables(*this);
  initialised_ = true;
}

}  // namespace com::veloq::zavuvivivu::esq
