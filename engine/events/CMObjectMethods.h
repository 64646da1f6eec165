// The built-in methods of event values, one class each. An event type made
// with built-in methods registers the instance methods, in this order:
//   e.clone()           CMObjectClone           deep copy of e's whole graph
//                                               (shared and cyclic references
//                                               stay so); the copy is
//                                               "enqueued-to" when e was
//                                               enqueued or enqueued-to, else
//                                               "routed"
//   e.toString()        CMObjectToString        e's text, repeats as "@n"
//   e.getTime()         CMObjectGetTime         e's timestamp
//   e.isExternal()      CMObjectIsExternal      e came from outside: routed
//                                               external, enqueued, external
//   T.getName()         CMObjectGetName         the type's name
//   T.getFieldNames()   CMObjectGetFieldNames   field names in order
//   T.getFieldTypes()   CMObjectGetFieldTypes   names of the field types
//   e.getFieldValues()  CMObjectGetFieldValues  a string field as its very
//                                               string, any other as its text
//   e.setTimeDeep(t)    CMObjectSetTimeDeep     timestamps of e and of every
//                                               event it reaches
// toString, getTime, isExternal, getFieldValues and setTimeDeep name the
// type only as their receiver, which their action types name by its
// stand-in (types/ZavuvivivuReceiverType.h): those of all event types share
// one action type per signature.
//
// Every event type, whatever its flags, gets at activation the static
// constructor T.::init::(f1, ..., fn) (CMObjectConstructor), which makes an
// event holding its arguments as field values. Its action type returns the
// stand-in, so types with the same field types share it; the checker types
// a constructor call by the routine's own signature, which returns T.
//
// New objects belong to the calling instance (MThread::getCorrObjConsArgs).
// toString without a calling instance converts in a temporary instance of
// the main context and returns a string that belongs to no instance.
//
// Errors (MethodRuntimeError, "IllegalArgumentException"): getFieldValues
// on a null receiver; getFieldNames and getFieldTypes on a type that is not
// an event type. Nothing else raises; every call finishes at once.
//
// Thread safety: method objects are immutable and shared by every context.
#ifndef VQENGINE_EVENTS_CMOBJECTMETHODS_H
#define VQENGINE_EVENTS_CMOBJECTMETHODS_H

#include "types/ZavuvivivuMethod.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuEventType;

// Registration of the family on an event type.
class EventMethods {
 public:
  // Adds the nine instance and reflection methods above, in their order.
  static void addBuiltInMethods(ZavuvivivuEventType* type);
  // The constructor ::init:: of an active type (one parameter per field).
  static ZavuvivivuMethod* makeConstructor(ZavuvivivuEventType* type);
};

class CMObjectClone : public ZavuvivivuMethod {
 public:
  explicit CMObjectClone(ZavuvivivuType* owner);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMObjectToString : public ZavuvivivuMethod {
 public:
  explicit CMObjectToString(ZavuvivivuType* owner);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMObjectGetTime : public ZavuvivivuMethod {
 public:
  explicit CMObjectGetTime(ZavuvivivuType* owner);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMObjectIsExternal : public ZavuvivivuMethod {
 public:
  explicit CMObjectIsExternal(ZavuvivivuType* owner);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMObjectGetName : public ZavuvivivuMethod {
 public:
  explicit CMObjectGetName(ZavuvivivuType* owner);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMObjectGetFieldNames : public ZavuvivivuMethod {
 public:
  explicit CMObjectGetFieldNames(ZavuvivivuType* owner);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMObjectGetFieldTypes : public ZavuvivivuMethod {
 public:
  explicit CMObjectGetFieldTypes(ZavuvivivuType* owner);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMObjectGetFieldValues : public ZavuvivivuMethod {
 public:
  explicit CMObjectGetFieldValues(ZavuvivivuType* owner);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMObjectSetTimeDeep : public ZavuvivivuMethod {
 public:
  explicit CMObjectSetTimeDeep(ZavuvivivuType* owner);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

// The parameters are the owner's field types, in declaration order. With
// persistence enabled the arguments may escape into the new event, so no
// parameter is declared as not escaping; without, none is declared escaping.
class CMObjectConstructor : public ZavuvivivuMethod {
 public:
  explicit CMObjectConstructor(ZavuvivivuEventType* owner);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

}  // namespace com::veloq::zavuvivivu

#endif
