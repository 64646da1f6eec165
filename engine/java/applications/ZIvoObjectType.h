// ZIvoObjectType: the Java mapping of one event type that a Java application
// declares, bound to the Java event class the application gives for the
// type's name (a subclass of com.veloq.zivo.Event). Each ROZ member maps to
// the Java field of the same name whose JNI type is the member mapping's
// descriptor (it may be declared in a superclass; Java fields without a
// member are ignored). Field IDs, the no-argument constructor and the class
// are resolved once, when the mapping is made.
//
// Made by create, which registers the mapping with its application before
// any member is mapped, so that a member referring back to the event type
// (directly or inside a sequence or dictionary) finds it. From that moment
// the application owns the mapping: when a later step fails, create throws
// and the mapping stays registered; the application's registry releases it
// with the others, once.
//
// Towards Java the event's timestamp goes into "arrivalTime" and its
// transport mode into "__veloq_isExternal" (routed external, enqueued and
// external are true); neither is ever read back. Every Java event is made
// inside an AutoEventConstruction, so the Java side sees one properly nested
// pair of construction calls per event, member events inside their parent's.
//
// Thread safety: as ZIvoType; create runs while the application is loaded,
// under the name store's change locks.
#ifndef VQENGINE_JAVA_ZIVOOBJECTTYPE_H
#define VQENGINE_JAVA_ZIVOOBJECTTYPE_H

#include <jni.h>

#include <cstdint>
#include <memory>
#include <string>

#include "java/applications/ZIvoType.h"
#include "javalink/JavaReferences.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuEvent;
class ZavuvivivuEventType;
class ZIvoApplication;

// A scope in which the engine builds one Java event: opened with the Java
// side's zavuvivivuEventConstructionStarted, closed with its
// zavuvivivuEventConstructionFinished, also when the scope is left by an
// exception. A failure to close is logged at ERROR (a destructor throws
// nothing).
class AutoEventConstruction {
 public:
  explicit AutoEventConstruction(const java::details::JAPI& api);
  ~AutoEventConstruction();
  AutoEventConstruction(const AutoEventConstruction&) = delete;
  AutoEventConstruction& operator=(const AutoEventConstruction&) = delete;

 private:
  const java::details::JAPI& japi_;
};

class ZIvoObjectType final : public ZIvoReferenceType {
 public:
  // Makes the mapping of `type` for `app` and registers it. Failures:
  // ZavuvivivuException "Internal error: Unable to find a mapping for member
  // <member type> of type <event type>" ("OtherInternalException"); "Unable
  // to find corresponding java member for zavuvivivu member <name> in type
  // <event type>[: <Java exception>]" ("IllegalArgumentException"); "Unable
  // to get id of constructor for event class" ("OtherInternalException",
  // also logged at ERROR); the wrapper's java::JAPIException "Trying to bind
  // method to null instance" when the application gives no class.
  static ZIvoObjectType* create(const java::details::JAPI& api, ZIvoApplication* app, ZavuvivivuEventType* type);
  ~ZIvoObjectType() override;

  ZavuvivivuEventType* eventType() const { return eventType_; }

  const char* getJavaFieldDescriptor() const override { return javaFieldDescriptor_.c_str(); }
  jclass getJavaClass() const override { return javaClass_.get(); }
  bool isInternal() const override { return false; }
  // getJavaObject of the value's event.
  jobject getBoxedObject(const java::details::JAPI& api, ZavuvivivuValue value,
                         ZIvoIdentityList* identities) const override;
  // Java to ROZ: a new event of the type built field by field (released
  // again when a field fails). Throws java::NullPointerException for a null
  // reference or a null the event may not hold.
  void setZavuvivivuValue(const java::details::JAPI& api, jvalue value, ZavuvivivuValue& slot,
                          ZIvoIdentityMap* identities) const override;

  // One event ROZ to Java, with the caller's identity list or none: a new
  // local reference, null for a null event. Throws ZavuvivivuException
  // "Trying to create a Java Event using the wrong ZIvoType"
  // ("IllegalArgumentException") for an event of another type.
  jobject getJavaObject(const java::details::JAPI& api, ZavuvivivuEvent* event, ZIvoIdentityList* identities) const;

  // A whole conversion ROZ to Java: with an identity list (set up and reset
  // on the event's graph) when the type can hold references, else without.
  // A new local reference, null for a null event.
  jobject toJava(const java::details::JAPI& api, ZavuvivivuEvent* event) const;
  // A whole conversion Java to ROZ: with an identity map when the type can
  // hold references. A new event the caller owns (release it with
  // deepDelete); on failure nothing made is left behind. Throws as
  // setZavuvivivuValue.
  ZavuvivivuEvent* toZavuvivivu(const java::details::JAPI& api, jobject javaEvent) const;

 private:
  // Steps up to the registration: the class, its descriptor, the
  // registration itself.
  ZIvoObjectType(const java::details::JAPI& api, ZIvoApplication* app, ZavuvivivuEventType* type);
  // The steps after it: each member's mapping and field, the constructor.
  void mapMembers(const java::details::JAPI& api, ZIvoApplication* app);

  ZavuvivivuType* ownType_;
  ZavuvivivuEventType* eventType_;
  uint32_t memberCount_;
  std::unique_ptr<const ZIvoType*[]> memberTypes_;
  std::unique_ptr<jfieldID[]> memberFields_;
  // Whether each member's Java value is an object reference.
  std::unique_ptr<bool[]> memberIsReference_;
  java::details::Global<java::details::APIs::Class> javaClass_;
  jmethodID constructor_ = nullptr;
  std::string javaFieldDescriptor_;
};

}  // namespace com::veloq::zavuvivivu

#endif
