// The entry visitors: how a type whose entries are fixed by its own
// definition (channel, exception, optional and stack-trace-element values)
// answers the reflection operations of ZavuvivivuType. The type calls the
// visitor's setEntry once per entry, in its own entry order, with the
// entry's key (a string of the entry's name), its value and its declared
// type; the visitor appends one element to the result sequence:
//
//   visitors::GetEntries entries(held, out, args);
//   entries.setEntry(key, element->field(0), element->fieldType(0));
//
//   GetEntries      the value as an any holds it (a fresh box for a
//                   primitive, the object itself otherwise)
//   GetKeys         the key unchanged
//   GetTypes        a new string of the declared type's name
//   GetFieldNames   the key when it is a string, else ZavuvivivuException
//                   "This action can only be invoked with a string key"
//                   (IllegalArgumentException)
//   GetFieldValues  a string value itself; any other value as a new string
//                   of its text form (the declared type's toStringGraph)
//
// Contracts: the result sequence and the construction arguments outlive the
// visitor; new objects belong to the owner the arguments name.
//
// Thread safety: used on the thread of the result's owner.
#ifndef VQENGINE_TYPES_ENTRYVISITORS_H
#define VQENGINE_TYPES_ENTRYVISITORS_H

#include "types/VisitorBase.h"
#include "runtime/ZavuvivivuValue.h"

namespace com::veloq::zavuvivivu {

struct CorrObjBaseConstructorArgs;
class ZavuvivivuObjectBase;
class ZavuvivivuSequence;
class ZavuvivivuType;

namespace visitors {

// What every entry visitor holds: the visited object, the result the
// entries are appended to and the arguments new objects are made with.
class EntryVisitor : public Base<void> {
 public:
  EntryVisitor(ZavuvivivuObjectBase* object, ZavuvivivuSequence* result, const CorrObjBaseConstructorArgs& args)
      : object(object), result(result), args(args) {}

  ZavuvivivuObjectBase* const object;
  ZavuvivivuSequence* const result;
  const CorrObjBaseConstructorArgs& args;
};

class GetEntries : public EntryVisitor {
 public:
  using EntryVisitor::EntryVisitor;
  void setEntry(ZavuvivivuValue key, ZavuvivivuValue value, ZavuvivivuType* declaredType);
};

class GetKeys : public EntryVisitor {
 public:
  using EntryVisitor::EntryVisitor;
  void setEntry(ZavuvivivuValue key, ZavuvivivuValue value, ZavuvivivuType* declaredType);
};

class GetTypes : public EntryVisitor {
 public:
  using EntryVisitor::EntryVisitor;
  void setEntry(ZavuvivivuValue key, ZavuvivivuValue value, ZavuvivivuType* declaredType);
};

class GetFieldNames : public EntryVisitor {
 public:
  using EntryVisitor::EntryVisitor;
  void setEntry(ZavuvivivuValue key, ZavuvivivuValue value, ZavuvivivuType* declaredType);
};

class GetFieldValues : public EntryVisitor {
 public:
  using EntryVisitor::EntryVisitor;
  void setEntry(ZavuvivivuValue key, ZavuvivivuValue value, ZavuvivivuType* declaredType);
};

}  // namespace visitors
}  // namespace com::veloq::zavuvivivu

#endif
