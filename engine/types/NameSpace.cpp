#include "runtime/EngineLogger.h"
#include "types/NameStore.h"
#include "types/NamedObject.h"

namespace com::veloq::zavuvivivu {

NameSpace::NameSpace() : NamedParent() {}
NameSpace::NameSpace(const char* name, NamedParent* parent) : NamedParent(name, parent) {}
NameSpace::NameSpace(const std::string& name, NamedParent* parent) : NamedParent(name, parent) {}
NameSpace::NameSpace(const char* qualifiedName) : NamedParent(qualifiedName) {}

void NameSpace::remove(const std::string& localName) {
  engineLog(logging::LoggingService::TRACE, "NameSpace::remove(%s) on NamedSpace %p", localName.c_str(),
            static_cast<void*>(this));
  children().remove(localName);
  // Its own removal from its parent may in turn empty that name space. The
  // root stays whatever leaves it.
  if (children().size() == 0 && !isDestructing(this) && this != NameStore::root) delete this;
}

NameSpace* NameSpace::findOrMakeChildNS(const std::string& name, vqtl::List<NamedObject*>& dummies) {
  auto* ns = dynamic_cast<NameSpace*>(getChild(name));
  if (ns == nullptr) ns = new NameSpace(name, this);
  dummies.addToEnd(new DummyNamedObject(ns));
  return ns;
}

NameRoot::NameRoot() : NameSpace() {}

NameSpaceView::NameSpaceView() : NameSpace("::NameSpaceView::") {}

NameSpaceView::~NameSpaceView() {
  // The entries are references to objects that live elsewhere.
  while (children().size() != 0) {
    std::string name = children().begin()->key;
    children().remove(name);
  }
}

}  // namespace com::veloq::zavuvivivu
