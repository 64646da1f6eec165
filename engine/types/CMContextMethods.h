// The built-in methods of ROZ's context type, one class each, in the order
// ZavuvivivuContextType::initialiseMethods registers them:
//   c.toString()                 CMContextToString              the text form
//   c.hash()                     CMContextHash                  the id's hash, 0 given as -1
//   c.isPublic()                 CMContextIsPublic              the receives-input flag
//   context(name)                CMContextCreate                fresh id, name, not public
//   context(name, receivesInput) CMContextCreateInput           fresh id, name, the flag
//   context.current()            CMContextCurrent               the caller's own context
//   c.getId()                    CMContextGetId                 the id
//   c.getName()                  CMContextGetName               the name, a new string
//   c.yield()                    CMContextYield                 gives the worker up for a while
//   context.throwStdException()  CMContextThrowStdException     throws a plain std::exception
//   context.throwNonStdException() CMContextThrowNonStdException throws the integer 1
//   c.iqSize()                   CMContextIQSize                entries queued on the engine context
//
// Making a value only takes the next context id (Context::getNextContextId);
// no engine context exists until the value is used to reach one. When the
// id is not ready at once the method answers a NewContextContinuation that
// makes the value once it is. yield answers a CMContextYieldContinuation:
// the caller's context suspends the action, is scheduled again and goes on
// after the call. iqSize of an id without engine context (the default
// value's 0 included) is 0.
//
// The two throwing methods raise failures that are not engine exceptions,
// which the interpreters turn into "OtherInternalException" (a standard
// exception with its own text, anything else "Non Standard exception").
//
// Thread safety: stateless; shared by every monitor instance. Each call
// runs on the thread of the calling instance's context.
#ifndef VQENGINE_TYPES_CMCONTEXTMETHODS_H
#define VQENGINE_TYPES_CMCONTEXTMETHODS_H

#include "types/CMObjectBaseMethods.h"
#include "types/ZavuvivivuMethod.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuContextType;

class CMContextToString : public CMObjectBaseToString {
 public:
  explicit CMContextToString(ZavuvivivuContextType* owner);
};

class CMContextHash : public CMObjectBaseHash {
 public:
  explicit CMContextHash(ZavuvivivuContextType* owner);
};

class CMContextIsPublic : public ZavuvivivuMethod {
 public:
  explicit CMContextIsPublic(ZavuvivivuContextType* owner);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMContextCreate : public ZavuvivivuMethod {
 public:
  explicit CMContextCreate(ZavuvivivuContextType* owner);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMContextCreateInput : public ZavuvivivuMethod {
 public:
  explicit CMContextCreateInput(ZavuvivivuContextType* owner);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMContextCurrent : public ZavuvivivuMethod {
 public:
  explicit CMContextCurrent(ZavuvivivuContextType* owner);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMContextGetId : public ZavuvivivuMethod {
 public:
  explicit CMContextGetId(ZavuvivivuContextType* owner);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMContextGetName : public ZavuvivivuMethod {
 public:
  explicit CMContextGetName(ZavuvivivuContextType* owner);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMContextYield : public ZavuvivivuMethod {
 public:
  explicit CMContextYield(ZavuvivivuContextType* owner);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMContextThrowStdException : public ZavuvivivuMethod {
 public:
  explicit CMContextThrowStdException(ZavuvivivuContextType* owner);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMContextThrowNonStdException : public ZavuvivivuMethod {
 public:
  explicit CMContextThrowNonStdException(ZavuvivivuContextType* owner);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMContextIQSize : public ZavuvivivuMethod {
 public:
  explicit CMContextIQSize(ZavuvivivuContextType* owner);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

}  // namespace com::veloq::zavuvivivu

#endif
