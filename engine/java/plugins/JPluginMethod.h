// JPluginMethod: the ROZ method object of one public static method of a Java
// plug-in class (ZavuvivivuJavaPluginType). One class per kind of Java
// result, JPluginMethod<T, disc>: T is what the JNI call yields (void, int,
// long, double, unsigned char for boolean, a local String or Object
// reference) and disc tells how an object result becomes an ROZ value.
//
// A call (methodImplementation) runs on the calling context's thread:
//   1. declares the context possibly blocking unless the method or its class
//      carries NoBlock (the Java code may still declare it later);
//   2. marks the context as inside a plug-in (" (PLUGIN)" in its status);
//   3. publishes the call state (the context, the caller record, the plug-in
//      class) for the natives the Java code may call back into;
//   4. converts the arguments, calls Java, converts the result (callMethod);
//   5. clears the call state and restores the context, on every path,
//      before a failure is converted.
// A Java exception reaches ROZ as type "PluginException:" + its class name,
// with its message and its Java frames ahead of the ROZ stack; any other
// failure as a MethodRuntimeError of type "PluginException". Arguments that
// Java cannot take faithfully are refused before Java is called: an integer
// outside a Java int's range ("Integer %ld is out of range for a Java int
// parameter"), a NaN or infinite decimal for a BigDecimal.
//
// Values cross by the discriminators of ZavuvivivuJavaPluginType: sequences
// become arrays by their element type (integer: long[], float: double[],
// boolean: boolean[], string: String[], decimal: Number[] or BigDecimal[],
// sequences: Object[] of arrays, others Object[]), and arrays come back into
// sequences of the declared result type, sized once. A null array result
// fails with "Null array returned by a Java plugin method".
//
// Thread safety: read-only once discovery made it; calls from several
// contexts' threads may run at once.
#ifndef VQENGINE_JAVA_JPLUGINMETHOD_H
#define VQENGINE_JAVA_JPLUGINMETHOD_H

#include <jni.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "java/plugins/ZavuvivivuJavaPluginType.h"
#include "javalink/JavaReferences.h"
#include "types/ZavuvivivuMethod.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuSequenceType;

namespace jplugin {

// One ROZ value as a JNI value: the value itself and, when the conversion
// made a Java object, the local reference that lives until the call returns
// (not owned for a chunk's object, which its chunk keeps).
struct JavaValue {
  JavaValue() = default;
  JavaValue(jvalue value, java::details::Local<java::details::APIs::Object>&& ref)
      : value(value), ref(std::move(ref)) {}
  JavaValue(JavaValue&&) = default;

  jvalue value{};
  java::details::Local<java::details::APIs::Object> ref;
};

// The arguments of one call: the JNI values and their holders, which are
// added in parameter order.
struct ValueList {
  explicit ValueList(unsigned n) : values(n) { holders.reserve(n); }
  std::vector<jvalue> values;
  std::vector<JavaValue> holders;
};

namespace details {
// Throws the mirror of the Java exception that the last JNI call left
// pending, if any.
void throwPending(const java::details::JAPI& api);

// A Java int from an ROZ integer, refused outside the int range.
jint checkedInt(int64_t value);
}  // namespace details

}  // namespace jplugin

// What every instance shares: the call, the argument conversion and the
// conversions between sequences and arrays.
class JPluginMethodBase : public ZavuvivivuMethod {
 public:
  using disc_e = ZavuvivivuJavaPluginType::disc_e;
  using ParamDiscs = std::shared_ptr<const std::vector<disc_e>>;

  // params: paramCount ROZ types; discs: one per parameter.
  JPluginMethodBase(ZavuvivivuJavaPluginType* plugin, const char* name, unsigned paramCount, ZavuvivivuType* returnType,
                    ZavuvivivuType* const* params, jmethodID methodId, ParamDiscs discs, bool blocking);
  ~JPluginMethodBase() override;

  CallResult methodImplementation(MThread* thread, ZavuvivivuValue* args) final;
  // Converts, calls Java and converts the result.
  virtual ZavuvivivuValue callMethod(MThread* thread, ZavuvivivuValue* args) = 0;

  // Fills list from args, one conversion per parameter.
  void convertArgs(const java::details::JAPI& api, ZavuvivivuValue* args, jplugin::ValueList& list);
  // The Java value of args[index] of ROZ type `type`, as disc directs.
  static jplugin::JavaValue convert(const java::details::JAPI& api, ZavuvivivuType* type, const disc_e& disc,
                                    ZavuvivivuValue* args, uint64_t index);
  // A new sequence of `type` from a Java array (taken over; null fails).
  ZavuvivivuValue createSequence(const java::details::JAPI& api, MThread* thread, ZavuvivivuSequenceType* type,
                                 java::details::Local<java::details::APIs::Object>&& array);

  jmethodID getMethodId() const { return methodId_; }
  ZavuvivivuJavaPluginType* getPlugin() const { return plugin_; }
  const ParamDiscs& getParamDiscs() const { return paramDiscs_; }
  bool isBlocking() const { return blocking_; }

 protected:
  // The Java result of an object-returning call (the class, the method and
  // the converted arguments).
  java::details::Local<java::details::APIs::Object> callObject(const java::details::JAPI& api,
                                                               const jplugin::ValueList& list);
  // The receiver of every call; "Trying to bind ..." when unset.
  jclass receiver() const;

 private:
  // Steps 1 to 5 of a call, with failures not yet converted.
  ZavuvivivuValue callInState(MThread* thread, ZavuvivivuValue* args);

  jmethodID methodId_;
  ZavuvivivuJavaPluginType* plugin_;
  ParamDiscs paramDiscs_;
  bool blocking_;
};

template <typename T, ZavuvivivuJavaPluginType::disc_e disc>
class JPluginMethod final : public JPluginMethodBase {
 public:
  using JPluginMethodBase::JPluginMethodBase;
  ZavuvivivuValue callMethod(MThread* thread, ZavuvivivuValue* args) override;
};

// The eleven kinds of result, instantiated once in JPluginMethod.cpp.
#define VQ_JPLUGIN_METHODS(X)                                                                      \
  X(java::details::Local<java::details::APIs::String>, ZavuvivivuJavaPluginType::DISC_NONE)       \
  X(void, ZavuvivivuJavaPluginType::DISC_NONE)                                                      \
  X(int, ZavuvivivuJavaPluginType::DISC_NONE)                                                       \
  X(long, ZavuvivivuJavaPluginType::DISC_NONE)                                                      \
  X(double, ZavuvivivuJavaPluginType::DISC_NONE)                                                    \
  X(unsigned char, ZavuvivivuJavaPluginType::DISC_NONE)                                             \
  X(java::details::Local<java::details::APIs::Object>, ZavuvivivuJavaPluginType::DISC_ARRAY)        \
  X(java::details::Local<java::details::APIs::Object>, ZavuvivivuJavaPluginType::DISC_OBJECT)       \
  X(java::details::Local<java::details::APIs::Object>, ZavuvivivuJavaPluginType::DISC_CONTEXT)      \
  X(java::details::Local<java::details::APIs::Object>, ZavuvivivuJavaPluginType::DISC_NUMBER)       \
  X(java::details::Local<java::details::APIs::Object>, ZavuvivivuJavaPluginType::DISC_CHANNEL)
#define VQ_JPLUGIN_EXTERN(T, D) extern template class JPluginMethod<T, D>;
VQ_JPLUGIN_METHODS(VQ_JPLUGIN_EXTERN)
#undef VQ_JPLUGIN_EXTERN

}  // namespace com::veloq::zavuvivivu

#endif
