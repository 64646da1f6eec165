// ZIvoType: how one ROZ type is seen by a Java application and handed back.
// A mapping knows the Java type that stands for its ROZ type (its JNI field
// descriptor), how to write an ROZ value into a Java field or array element
// or box it, and how to read the Java value back into an ROZ value slot.
//
// The built-in kinds (boolean, float, integer, string, location, context)
// share process-wide singletons made at static initialisation; they are
// never registered with an application and never deleted. Every other
// mapping belongs to one application (ZIvoApplication), which owns it from
// the moment it registers itself and deletes it with the application: a
// sequence is a Java array of its element mapping's type and a dictionary a
// java.util.Map of boxed keys and values, both made on first use; an event
// type's mapping (ZIvoObjectType) is made only for the event types the
// application declares. Conversions recurse into nested values under the
// engine's walk-depth check, so a graph nested deeper than the stack allows
// fails with "Object graph is too deep to walk" rather than overflowing it.
//
// Identity: a conversion may carry an identity structure so that an object
// reached twice is converted once and a cyclic graph terminates. ROZ to
// Java, it is the list of Java objects made so far, indexed by the index
// word of the ROZ object they were made for (all ones: not converted yet);
// Java to ROZ, a map from the Java object (by identity) to the ROZ object
// made for it. Events, locations, contexts, sequences and dictionaries take
// part; strings and primitives do not. Null means none: then every
// occurrence is converted on its own. The whole-conversion helpers of
// ZIvoObjectType (toJava, toZavuvivivu) do the bookkeeping around them.
//
// Failures: a conversion to ROZ that fails releases what it made and leaves
// the slot as it was. With an identity map, though, what it made may share
// objects with values already stored elsewhere in the graph; it then goes
// into the slot instead (replacing the slot's value), so that the partial
// graph stays whole and its owner releases it once.
//
// Java values cross this interface as raw JNI values (jvalue): an object
// reference handed in is borrowed; one handed out by getZIvoMember,
// getZIvoArrayElement, createZIvoArray or getBoxedObject is a new local
// reference that the caller deletes.
//
// Thread safety: a mapping is written once while it is built and only read
// afterwards; any thread attached to the virtual machine converts through it
// with its own JAPI. The identity structures belong to one conversion on
// one thread. Making a mapping (getZIvoType for a container type not yet
// mapped) writes the application's registry: the caller holds whatever the
// application requires for that.
#ifndef VQENGINE_JAVA_ZIVOTYPE_H
#define VQENGINE_JAVA_ZIVOTYPE_H

#include <jni.h>

#include <cstdint>
#include <vector>

#include "java/applications/ZIvoCyclicTypeUtil.h"
#include "javalink/JavaReferences.h"
#include "runtime/ZavuvivivuValue.h"
#include "vqtl/HashMap.h"

namespace java::details {
class JAPI;
}

namespace com::veloq::zavuvivivu {

class ZavuvivivuObjectBase;
class ZavuvivivuType;
class ZIvoApplication;

// ROZ to Java: the Java objects made so far in one conversion, in the order
// made; an ROZ object's index word is its Java object's position.
using ZIvoIdentityList = std::vector<java::details::Global<java::details::APIs::Object>>;
// Java to ROZ: the ROZ object made for each Java object met so far.
using ZIvoIdentityMap =
    vqtl::HashMap<ZavuvivivuObjectBase*, java::details::Global<java::details::APIs::Object>, ZIvoCyclicTypeUtil>;

class ZIvoType {
 public:
  virtual ~ZIvoType() = default;
  ZIvoType(const ZIvoType&) = delete;
  ZIvoType& operator=(const ZIvoType&) = delete;

  // The engine type this mapping maps (not owned).
  ZavuvivivuType* zavuvivivuType() const { return *type_; }

  // The JNI type descriptor of the Java type that holds a value of this kind.
  virtual const char* getJavaFieldDescriptor() const = 0;
  // Java to ROZ: stores the ROZ value of `value` in `slot`, releasing what
  // the slot held before when it holds an object (not when the identity map
  // gave back an object already made).
  virtual void setZavuvivivuValue(const java::details::JAPI& api, jvalue value, ZavuvivivuValue& slot,
                                  ZIvoIdentityMap* identities) const = 0;
  // ROZ to Java: writes `value` into the field of `target`.
  virtual void setZIvoMember(const java::details::JAPI& api, ZavuvivivuValue value, jobject target, jfieldID field,
                             ZIvoIdentityList* identities) const = 0;
  // The field's value (an object as a new local reference).
  virtual jvalue getZIvoMember(const java::details::JAPI& api, jobject source, jfieldID field) const = 0;
  // A new Java array (a local reference) of this mapping's Java type.
  virtual jobject createZIvoArray(const java::details::JAPI& api, int32_t length) const = 0;
  virtual void setZIvoArrayElement(const java::details::JAPI& api, ZavuvivivuValue value, jobject array,
                                   int32_t index, ZIvoIdentityList* identities) const = 0;
  virtual jvalue getZIvoArrayElement(const java::details::JAPI& api, jobject array, int32_t index) const = 0;
  // The value as a Java object (a new local reference).
  virtual jobject getBoxedObject(const java::details::JAPI& api, ZavuvivivuValue value,
                                 ZIvoIdentityList* identities) const = 0;
  // The ROZ value of a boxed Java object (an object the caller owns, unless
  // the identity map gave it back).
  virtual ZavuvivivuValue unBoxObject(const java::details::JAPI& api, jobject boxed,
                                      ZIvoIdentityMap* identities) const = 0;
  // The Java class of boxed values.
  virtual jclass getBoxedClass() const = 0;
  // True for the built-in kinds.
  virtual bool isInternal() const = 0;

  // The mapping of `type` for `app`, in this order: a built-in singleton;
  // null for no type; an event type's mapping registered with `app` (never
  // made here: null when the application does not declare the type); the
  // sequence or dictionary mapping registered with `app`, made and
  // registered on first use (a sequence whose element type has none throws
  // ZavuvivivuException); null for any other type. `app` may be null only
  // for the built-in kinds.
  static ZIvoType* getZIvoType(const java::details::JAPI& api, ZIvoApplication* app, ZavuvivivuType* type);

  static ZIvoType* const booleanType;
  static ZIvoType* const floatType;
  static ZIvoType* const integerType;
  static ZIvoType* const stringType;
  static ZIvoType* const locationType;
  static ZIvoType* const contextType;

 protected:
  // `type` is the address of the engine's pointer to its type object, read
  // at each use: the singletons exist before the engine's types do.
  explicit ZIvoType(ZavuvivivuType* const* type) : type_(type) {}

  // Throws the wrapper's exception for a Java exception left by a JNI call.
  static void checkPending(const java::details::JAPI& api);
  // A Java null where a value is needed: java::NullPointerException.
  [[noreturn]] static void nullValue();
  // Stores `made` in `slot`, releasing the object the slot held before.
  static void replaceObject(ZavuvivivuValue& slot, ZavuvivivuObjectBase* made);
  static jvalue objectValue(jobject ref);

 private:
  ZavuvivivuType* const* type_;
};

// The mappings whose Java values are object references.
class ZIvoReferenceType : public ZIvoType {
 public:
  jvalue getZIvoMember(const java::details::JAPI& api, jobject source, jfieldID field) const override;
  jobject createZIvoArray(const java::details::JAPI& api, int32_t length) const override;
  void setZIvoMember(const java::details::JAPI& api, ZavuvivivuValue value, jobject target, jfieldID field,
                     ZIvoIdentityList* identities) const override;
  void setZIvoArrayElement(const java::details::JAPI& api, ZavuvivivuValue value, jobject array, int32_t index,
                           ZIvoIdentityList* identities) const override;
  jvalue getZIvoArrayElement(const java::details::JAPI& api, jobject array, int32_t index) const override;
  ZavuvivivuValue unBoxObject(const java::details::JAPI& api, jobject boxed,
                              ZIvoIdentityMap* identities) const override;
  jclass getBoxedClass() const override { return getJavaClass(); }
  // The Java class of the referenced objects.
  virtual jclass getJavaClass() const = 0;

 protected:
  using ZIvoType::ZIvoType;

  // The index word of an ROZ object not converted yet in this conversion.
  static constexpr unsigned kNotConverted = ~0u;

  // ROZ to Java: the Java object already made for `value` in this
  // conversion (a new local reference), or null.
  static jobject madeBefore(const java::details::JAPI& api, ZavuvivivuObjectBase* value,
                            const ZIvoIdentityList* identities);
  // Records `made` as the Java object of `value`; called before anything
  // inside `value` is converted, so that a cycle back to it finds it.
  static void remember(const java::details::JAPI& api, ZavuvivivuObjectBase* value, jobject made,
                       ZIvoIdentityList* identities);
  // Java to ROZ: the ROZ object already made for `java`, or null.
  static ZavuvivivuObjectBase* madeBefore(const java::details::JAPI& api, jobject java, ZIvoIdentityMap* identities);
  // Records `made` as the ROZ object of `java`; when that fails, `made`
  // (which nothing else holds yet) is released before the failure leaves.
  static void remember(const java::details::JAPI& api, jobject java, ZavuvivivuObjectBase* made,
                       ZIvoIdentityMap* identities);
  // A conversion to ROZ failed after making `made` (see the file comment):
  // releases it, or with an identity map stores it in `slot`.
  static void abandon(ZavuvivivuValue& slot, ZavuvivivuObjectBase* made, const ZIvoIdentityMap* identities);
};

}  // namespace com::veloq::zavuvivivu

#endif
