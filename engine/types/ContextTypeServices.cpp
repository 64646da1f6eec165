// The type layer's services that live as long as the engine's main context:
// the name store's asynchronous deleter and the interned-string snapshot.
#include "execution/Context.h"
#include "types/InternedStrings.h"
#include "types/NameStore.h"

namespace com::veloq::zavuvivivu {

void Context::startTypeServices() {
  NameStore::AsyncDeleter::init();
  InternedStrings::instance.invalidate();
}

void Context::stopTypeServices() {
  NameStore::AsyncDeleter::stop();
  NameStore::AsyncDeleter::stopRunner();
}

}  // namespace com::veloq::zavuvivivu
