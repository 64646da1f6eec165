/*
 * Converts events of one type between their engine and Java forms, member by member. Creating a
 * mapping registers it first and then resolves, for each member, its own mapping and Java field ID
 * into arrays that share the member's index. Both directions walk those arrays, and member
 * mappings may lead back into this class for nested events. An identity list or map, passed down
 * through the walk, makes an object that is met twice convert to one object, and toJava and
 * toZavuvivivu decide whether one is needed.
 */
#include "java/applications/ZIvoObjectType.h"

#include <exception>

#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "java/applications/ZIvo.h"
#include "java/applications/ZIvoApplication.h"
#include "javalink/JAPI.h"
#include "javalink/JavaException.h"
#include "javalink/JavaMethod.h"
#include "runtime/EngineLogger.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuObjectBase.h"

namespace com::veloq::zavuvivivu {

using java::MethodCategory;
using java::details::Global;
using java::details::JAPI;
using java::details::Local;
using java::details::Method;
using logging::LoggingService;
namespace APIs = java::details::APIs;

namespace {

using StaticCall = Method<void, MethodCategory::Static>::Bound;
using StringCall = Method<Local<APIs::String>, MethodCategory::Instance>::Bound;

void callEventSupport(const JAPI& api, jmethodID method) {
  StaticCall(api, static_cast<jclass>(ZIvo::eventSupport.get()), method)();
}

}  // namespace

// If the opening call throws, the object was never constructed and its destructor does not run, so
// a finish is sent only after a start that succeeded.
AutoEventConstruction::AutoEventConstruction(const JAPI& api) : japi_(api) {
  callEventSupport(japi_, ZIvo::eventSupportZavuvivivuEventConstructionStarted);
}

AutoEventConstruction::~AutoEventConstruction() {
  // Destructors are noexcept by default and this one may run while another exception unwinds, so
  // letting the failure out would terminate the process.
  try {
    callEventSupport(japi_, ZIvo::eventSupportZavuvivivuEventConstructionFinished);
  } catch (const std::exception& e) {
    engineLog(LoggingService::ERROR, "Exception ending the construction of a Java event: %s", e.what());
  }
}

ZIvoObjectType* ZIvoObjectType::create(const JAPI& api, ZIvoApplication* app, ZavuvivivuEventType* type) {
  auto* mapping = new ZIvoObjectType(api, app, type);
  // Registered: the application's registry releases it, also when the rest fails.
  mapping->mapMembers(api, app);
  return mapping;
}

// The base receives the address of ownType_ before that member is constructed, so its constructor
// may keep the pointer but must not read through it. The member arrays start zeroed and are filled
// by mapMembers.
ZIvoObjectType::ZIvoObjectType(const JAPI& api, ZIvoApplication* app, ZavuvivivuEventType* type)
    : ZIvoReferenceType(&ownType_),
      ownType_(type),
      eventType_(type),
      memberCount_(type->numMembers()),
      memberTypes_(new const ZIvoType*[memberCount_]()),
      memberFields_(new jfieldID[memberCount_]()),
      memberIsReference_(new bool[memberCount_]()) {
  javaClass_ = Global<APIs::Class>(app->getEventClass(api, type->getFullName().c_str()));
  // A missing class fails here, as a call on a null instance.
  Local<APIs::String> name = StringCall(api, javaClass_.get(), JAPI::class_getName)();
  // JNI wants a class in descriptor form: the name demo.events.Tick becomes Ldemo/events/Tick;
  // here, and mappings that have a member of this type use it to look up their field.
  javaFieldDescriptor_ = std::string("L") + name.getString() + ";";
  for (char& c : javaFieldDescriptor_) {
    if (c == '.') c = '/';
  }
  app->registerType(type, this);
}

ZIvoObjectType::~ZIvoObjectType() = default;

// Runs after the constructor has registered this mapping, so that a lookup for a type that
// contains itself can find it.
void ZIvoObjectType::mapMembers(const JAPI& api, ZIvoApplication* app) {
  JNIEnv* env = api.env();
  for (uint32_t i = 0; i < memberCount_; ++i) {
    const ZavuvivivuMember* member = eventType_->getMember(i);
    const ZIvoType* mapping = getZIvoType(api, app, member->type);
    if (mapping == nullptr) {
      throw ZavuvivivuException("Internal error: Unable to find a mapping for member " + member->type->getFullName() +
                                    " of type " + eventType_->getFullName(),
                                "OtherInternalException");
    }
    // The lookup matches name and descriptor together, so a Java field with the right name but
    // another type counts as not found.
    jfieldID field = env->GetFieldID(javaClass_.get(), member->name, mapping->getJavaFieldDescriptor());
    if (field == nullptr) {
      std::string message = std::string("Unable to find corresponding java member for zavuvivivu member ") +
                            member->name + " in type " + eventType_->getFullName();
      // A failed lookup leaves a Java exception pending. It is taken up here only for its text,
      // which is appended to the message thrown below.
      try {
        checkPending(api);
      } catch (const java::JavaException& e) {
        message += std::string(": ") + e.what();
      }
      throw ZavuvivivuException(message, "IllegalArgumentException");
    }
    memberTypes_[i] = mapping;
    memberFields_[i] = field;
    // Records which members are read as object references; setZavuvivivuValue may look at field.l
    // and release it for those only.
    memberIsReference_[i] = dynamic_cast<const ZIvoReferenceType*>(mapping) != nullptr;
  }
  // The Java event class needs a constructor without arguments, since the members are set one by
  // one afterwards.
  constructor_ = env->GetMethodID(javaClass_.get(), "<init>", "()V");
  if (constructor_ == nullptr) {
    env->ExceptionClear();
    static const char kNoConstructor[] = "Unable to get id of constructor for event class";
    engineLog(LoggingService::ERROR, "%s", kNoConstructor);
    throw ZavuvivivuException(kNoConstructor, "OtherInternalException");
  }
}

jobject ZIvoObjectType::getBoxedObject(const JAPI& api, ZavuvivivuValue value, ZIvoIdentityList* identities) const {
  return getJavaObject(api, static_cast<ZavuvivivuEvent*>(value.o), identities);
}

jobject ZIvoObjectType::getJavaObject(const JAPI& api, ZavuvivivuEvent* event, ZIvoIdentityList* identities) const {
  if (event == nullptr) return nullptr;
  // The type must be exactly this one, because the field IDs and slot indexes below are valid for
  // no other.
  if (event->getType() != ownType_) {
    throw ZavuvivivuException("Trying to create a Java Event using the wrong ZIvoType", "IllegalArgumentException");
  }
  if (jobject again = madeBefore(api, event, identities)) return again;
  // Nested events make the conversion recursive, so the depth is tested before each further object
  // is made.
  ZavuvivivuObjectBase::checkWalkDepth();
  AutoEventConstruction construction(api);
  JNIEnv* env = api.env();
  jobject made = env->NewObject(javaClass_.get(), constructor_);
  checkPending(api);
  try {
    // Recorded before its members are converted, so that a member leading back to this event finds
    // the object already made instead of converting it again without end.
    remember(api, event, made, identities);
    for (uint32_t i = 0; i < memberCount_; ++i) {
      memberTypes_[i]->setZIvoMember(api, event->slot(i), made, memberFields_[i], identities);
    }
    // Arrival time and the external flag are not in the member arrays, so they are copied
    // separately.
    env->SetDoubleField(made, ZIvo::eventArrivalTime, event->getTime());
    env->SetBooleanField(made, ZIvo::eventIsExternal, event->isExternal() ? JNI_TRUE : JNI_FALSE);
    checkPending(api);
  } catch (...) {
    // On failure the caller never receives the reference, so it is released here.
    env->DeleteLocalRef(made);
    throw;
  }
  return made;
}

void ZIvoObjectType::setZavuvivivuValue(const JAPI& api, jvalue value, ZavuvivivuValue& slot,
                                        ZIvoIdentityMap* identities) const {
  // The code below relies on nullValue not returning, since it goes on to read fields of value.l.
  if (value.l == nullptr) nullValue();
  if (ZavuvivivuObjectBase* again = madeBefore(api, value.l, identities)) return replaceObject(slot, again);
  ZavuvivivuObjectBase::checkWalkDepth();
  ZavuvivivuEvent* made = ZavuvivivuEvent::factory(eventType_, ZavuvivivuObjectBase::nullArgs);
  // As in getJavaObject, the new event is recorded before its members are read, which closes
  // cycles.
  remember(api, value.l, made, identities);
  try {
    for (uint32_t i = 0; i < memberCount_; ++i) {
      const jvalue field = memberTypes_[i]->getZIvoMember(api, value.l, memberFields_[i]);
      // jvalue is a union: for a long member holding 5, field.l would be those same bits and not a
      // reference, so the recorded flag is tested first.
      const bool local = memberIsReference_[i] && field.l != nullptr;
      try {
        memberTypes_[i]->setZavuvivivuValue(api, field, made->slot(i), identities);
      } catch (...) {
        if (local) api.env()->DeleteLocalRef(field.l);
        throw;
      }
      // Releasing each reference at once keeps an event with many members from filling the local
      // reference table.
      if (local) api.env()->DeleteLocalRef(field.l);
    }
  } catch (...) {
    abandon(slot, made, identities);
    throw;
  }
  // The slot receives the new event only after every member has been converted.
  replaceObject(slot, made);
}

jobject ZIvoObjectType::toJava(const JAPI& api, ZavuvivivuEvent* event) const {
  if (event == nullptr) return nullptr;
  // Events that need no such copy are converted without an identity list.
  if (!event->needCopyAcrossContexts()) return getJavaObject(api, event, nullptr);
  ZIvoIdentityList identities;
  try {
    // Every index is reset before the conversion starts, and endWalk follows on both the normal
    // and the failing path.
    event->setIndexRecursively(kNotConverted);
    jobject made = getJavaObject(api, event, &identities);
    event->endWalk();
    return made;
  } catch (...) {
    event->endWalk();
    throw;
  }
}

ZavuvivivuEvent* ZIvoObjectType::toZavuvivivu(const JAPI& api, jobject javaEvent) const {
  ZavuvivivuValue root = ZavuvivivuValue::fromObject(nullptr);
  // Without reference members nothing can be shared or cyclic, so no identity map is kept.
  if (!eventType_->hasReferences) {
    setZavuvivivuValue(api, objectValue(javaEvent), root, nullptr);
    return static_cast<ZavuvivivuEvent*>(root.o);
  }
  // A failure leaves what was made in root, shared objects and all: one
  // release frees each of them once.
  ZIvoIdentityMap identities;
  try {
    setZavuvivivuValue(api, objectValue(javaEvent), root, &identities);
  } catch (...) {
    // root.o is still null when the failure came before anything was made, as with a null
    // javaEvent.
    if (root.o != nullptr) root.o->deepDelete();
    throw;
  }
  return static_cast<ZavuvivivuEvent*>(root.o);
}

}  // namespace com::veloq::zavuvivivu
