// The engine's object of one Java application: its type registry, its
// listener registry, its agenda processing and its deletion.
#include "java/ZIvoApplication.h"

#include <jni.h>

#include "java/ZIvo.h"
#include "java/ZIvoType.h"
#include "javalink/JAPI.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuException.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

using java::details::JAPI;
using java::details::Local;
namespace APIs = java::details::APIs;

void ZIvoApplication::registerType(ZavuvivivuType* type, ZIvoType* mapping) {
  if (!types_.add(mapping, type)) {
    throw ZavuvivivuException(std::string("Trying to add a type (") + type->getFullName() +
                                  ") to a ZIvoApplication twice",
                              "OtherInternalException");
  }
  if (!type->isActive()) type->activate();
  type->registerDependency(this);
}

void ZIvoApplication::ensureDependencyRegistered(ZavuvivivuType* type) {
  if (!types_.add(nullptr, type)) return;
  NameStore::Locker locked;
  type->registerDependency(this);
}

ZIvoType* ZIvoApplication::findType(ZavuvivivuType* type) const {
  auto found = const_cast<ZIvoApplication*>(this)->types_.find(type);
  return found ? found.value() : nullptr;
}

bool ZIvoApplication::isTypeRegistered(ZavuvivivuType* type) const { return findType(type) != nullptr; }

ZIvoObjectType* ZIvoApplication::findType(const JAPI& api, jobject javaObject) const {
  ClassRef cls(Local<APIs::Class>(api.env()->GetObjectClass(javaObject), &api, true));
  auto found = const_cast<ZIvoApplication*>(this)->javaClasses_.find(cls);
  return found ? found.value() : nullptr;
}

Local<APIs::Class> ZIvoApplication::getEventClass(const JAPI& api, const char* typeName) const {
  return ZIvo::getEventClass(api, application_.get(), typeName);
}

}  // namespace com::veloq::zavuvivivu
