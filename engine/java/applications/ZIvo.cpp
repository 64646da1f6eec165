#include "java/applications/ZIvo.h"

#include <jni.h>

#include "javalink/JAPI.h"
#include "javalink/JavaMethod.h"
#include "javalink/JavaReferences.h"
#include "threads/AutoMutex.h"

namespace com::veloq::zavuvivivu {

ZIvo::Applications ZIvo::applications;

bool ZIvo::Applications::addApplication(ZIvoApplication* application, const std::string& name) {
  AutoMutex held(&applicationsMutex_);
  if (!applications_.emplace(application, Entry{name, 0}).second) return false;
  size_.store(applications_.size(), std::memory_order_relaxed);
  return true;
}

void ZIvo::Applications::removeApplication(ZIvoApplication* application) {
  AutoMutex held(&applicationsMutex_);
  auto found = applications_.find(application);
  if (found == applications_.end()) return;
  const unsigned uses = found->second.uses;
  applications_.erase(found);
  size_.store(applications_.size(), std::memory_order_relaxed);
  if (uses == 0) return;
  leaving_[application] = uses;
  while (leaving_.count(application) != 0) released_.wait();
}

bool ZIvo::Applications::contains(const ZIvoApplication* application) {
  AutoMutex held(&applicationsMutex_);
  return applications_.count(const_cast<ZIvoApplication*>(application)) != 0;
}

ZIvo::Applications::Use ZIvo::Applications::find(const std::string& name) {
  AutoMutex held(&applicationsMutex_);
  for (auto& [application, entry] : applications_) {
    if (entry.name != name) continue;
    ++entry.uses;
    return Use(this, application);
  }
  return Use();
}

void ZIvo::Applications::release(ZIvoApplication* application) {
  AutoMutex held(&applicationsMutex_);
  auto registered = applications_.find(application);
  if (registered != applications_.end()) {
    --registered->second.uses;
    return;
  }
  auto leaving = leaving_.find(application);
  if (leaving == leaving_.end() || --leaving->second != 0) return;
  leaving_.erase(leaving);
  released_.broadcast();
}

ZIvo::Applications::Use::~Use() {
  if (owner_ != nullptr) owner_->release(application_);
}

ZIvo::Applications::Use ZIvo::getApplication(const std::string& name) {
  if (!java::details::JAPI::enabled) return Applications::Use();
  return applications.find(name);
}

std::string ZIvo::getClassNameFromObject(const java::details::JAPI& api, jobject object) {
  using java::MethodCategory;
  using java::details::Local;
  using java::details::Method;
  namespace APIs = java::details::APIs;
  if (object == nullptr) return "null";
  Local<APIs::Class> cls(api.env()->GetObjectClass(object), &api, true);
  Local<APIs::String> name =
      Method<Local<APIs::String>, MethodCategory::Instance>::Bound(api, cls.get(), java::details::JAPI::class_getName)();
  return name.isNull() ? std::string() : std::string(name.getString());
}

std::string ZIvo::getNullFieldExplanation(const java::details::JAPI& api, jobject javaEvent) {
  using java::MethodCategory;
  using java::details::Local;
  using java::details::Method;
  namespace APIs = java::details::APIs;
  Local<APIs::String> text = Method<Local<APIs::String>, MethodCategory::Static>::Bound(
      api, static_cast<jclass>(eventSupport.get()), eventSupportCheckNullFields)(javaEvent);
  return text.isNull() ? std::string() : std::string(text.getString());
}

}  // namespace com::veloq::zavuvivivu
