// ZIvoType: how one ROZ type is seen by a Java application and handed back.
// A mapping knows the Java type that stands for its ROZ type (its JNI field
// descriptor), how to write an ROZ value into a Java field or array element
// or box it, and how to read the Java value back into an ROZ value slot.
//
// The built-in kinds (boolean, float, integer, string, location, context)
// share process-wide singletons made at static initialisation; they are
// never registered with an application and never deleted. A sequence is a
// Java array of its element mapping's type and a dictionary a java.util.Map
// of boxed keys and values; their mappings are made on first use, once per
// engine type, and kept for the process's life. Their conversions recurse
// into nested containers under the engine's walk-depth check, so a graph
// nested deeper than the stack allows fails with "Object graph is too deep
// to walk" rather than overflowing it.
//
// Java values cross this interface as raw JNI values (jvalue): an object
// reference handed in is borrowed; one handed out by getZIvoMember or
// getZIvoArrayElement is a new local reference that the caller deletes.
//
// Thread safety: a mapping is written once while it is built and only read
// afterwards; any thread attached to the virtual machine converts through it
// with its own JAPI.
#ifndef VQENGINE_JAVA_ZIVOTYPE_H
#define VQENGINE_JAVA_ZIVOTYPE_H

#include <jni.h>

#include <cstdint>

#include "types/ZavuvivivuValue.h"

namespace java::details {
class JAPI;
}

namespace com::veloq::zavuvivivu {

class ZavuvivivuType;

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
  // the slot held before when it holds an object.
  virtual void setZavuvivivuValue(const java::details::JAPI& api, jvalue value, ZavuvivivuValue& slot) const = 0;
  // ROZ to Java: writes `value` into the field of `target`.
  virtual void setZIvoMember(const java::details::JAPI& api, ZavuvivivuValue value, jobject target,
                             jfieldID field) const = 0;
  // The field's value (an object as a new local reference).
  virtual jvalue getZIvoMember(const java::details::JAPI& api, jobject source, jfieldID field) const = 0;
  // A new Java array (a local reference) of this mapping's Java type.
  virtual jobject createZIvoArray(const java::details::JAPI& api, int32_t length) const = 0;
  virtual void setZIvoArrayElement(const java::details::JAPI& api, ZavuvivivuValue value, jobject array,
                                   int32_t index) const = 0;
  virtual jvalue getZIvoArrayElement(const java::details::JAPI& api, jobject array, int32_t index) const = 0;
  // The value as a Java object (a new local reference).
  virtual jobject getBoxedObject(const java::details::JAPI& api, ZavuvivivuValue value) const = 0;
  // The ROZ value of a boxed Java object.
  virtual ZavuvivivuValue unBoxObject(const java::details::JAPI& api, jobject boxed) const = 0;
  // The Java class of boxed values.
  virtual jclass getBoxedClass() const = 0;
  // True for the built-in kinds.
  virtual bool isInternal() const = 0;

  // The mapping of `type`: a built-in singleton, the sequence or dictionary
  // mapping (made on first use; a sequence whose element type has none
  // throws ZavuvivivuException), or null when the type has none.
  static ZIvoType* getZIvoType(const java::details::JAPI& api, ZavuvivivuType* type);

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

 private:
  ZavuvivivuType* const* type_;
};

// The mappings whose Java values are object references.
class ZIvoReferenceType : public ZIvoType {
 public:
  jvalue getZIvoMember(const java::details::JAPI& api, jobject source, jfieldID field) const override;
  jobject createZIvoArray(const java::details::JAPI& api, int32_t length) const override;
  void setZIvoMember(const java::details::JAPI& api, ZavuvivivuValue value, jobject target,
                     jfieldID field) const override;
  void setZIvoArrayElement(const java::details::JAPI& api, ZavuvivivuValue value, jobject array,
                           int32_t index) const override;
  jvalue getZIvoArrayElement(const java::details::JAPI& api, jobject array, int32_t index) const override;
  ZavuvivivuValue unBoxObject(const java::details::JAPI& api, jobject boxed) const override;
  jclass getBoxedClass() const override { return getJavaClass(); }
  // The Java class of the referenced objects.
  virtual jclass getJavaClass() const = 0;

 protected:
  using ZIvoType::ZIvoType;
};

}  // namespace com::veloq::zavuvivivu

#endif
