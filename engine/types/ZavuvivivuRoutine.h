// ZavuvivivuRoutine: anything ROZ code can call on a type dependent: an
// action the compiler made or a built-in method.
//
// A routine belongs to its owner (the type dependent that declares it),
// which keeps it as a constant and finds it by name; its callable type is the
// action type of its signature. Names beginning "::" mark internal routines:
// they get no persistent id and are not entered in the owner's name lookup.
//
// Thread safety: made and registered under the name store's change locks,
// read afterwards without locks.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUROUTINE_H
#define VQENGINE_TYPES_ZAVUVIVIVUROUTINE_H

#include <cstdint>
#include <string>

namespace com::veloq::zavuvivivu {

class ZavuvivivuDynamicCallableType;
class ZavuvivivuTypeDependent;

class ZavuvivivuRoutine {
 public:
  ZavuvivivuRoutine(ZavuvivivuTypeDependent* owner, const std::string& name, ZavuvivivuDynamicCallableType* type,
                    bool isStatic);
  ZavuvivivuRoutine(const ZavuvivivuRoutine&) = delete;
  ZavuvivivuRoutine& operator=(const ZavuvivivuRoutine&) = delete;
  virtual ~ZavuvivivuRoutine();

  ZavuvivivuTypeDependent* getOwner() const { return owner_; }
  const std::string& getName() const { return name_; }
  ZavuvivivuDynamicCallableType* getCallableType() const { return type_; }
  // Whether the name marks an internal routine.
  bool isInternal() const { return name_.rfind("::", 0) == 0; }

  // Takes the next compile-time object id unless the routine has one or is
  // internal.
  void setRoutineId();
  uint64_t getObjId() const { return objId_; }

  // The routine's index in its owner's constant table (all ones until set).
  uint32_t constantIndex = 0xFFFFFFFFu;
  // The routine has no receiver.
  bool isStatic;

 private:
  ZavuvivivuTypeDependent* owner_;
  std::string name_;
  ZavuvivivuDynamicCallableType* type_;
  uint64_t objId_ = 0;
};

}  // namespace com::veloq::zavuvivivu

#endif
