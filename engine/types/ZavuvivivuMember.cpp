/*
 * Builds, copies and frees a named slot, and compares two slots when an event is defined again.
 * Each member frees its own name buffer, while the type pointer is shared and never freed here.
 */
#include "types/ZavuvivivuMember.h"

#include "platform/Platform.h"
#include "threads/TrackedAllocation.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

// The type is queried at once, so it must be non-null with its matching rules settled. One that
// allows only range matching gives wildcard false.
ZavuvivivuMember::ZavuvivivuMember(const char* name, ZavuvivivuType* type)
    : name(Platform::opt_char8dup(name)),
      type(type),
      wildcard(!type->allowExactMatch() && !type->allowOrderingMatch() && !type->allowRangeMatch()) {}

// The name is duplicated because both destructors free theirs. The wildcard flag is copied, not
// derived again, which preserves an earlier setWildcard().
ZavuvivivuMember::ZavuvivivuMember(const ZavuvivivuMember& other)
    : name(Platform::opt_char8dup(other.name)),
      type(other.type),
      index(other.index),
      isConstant(other.isConstant),
      isStatic(other.isStatic),
      isLocal(other.isLocal),
      wildcard(other.wildcard),
      routingIndex_(other.routingIndex_) {}

ZavuvivivuMember::~ZavuvivivuMember() { Platform::opt_char8free(name); }

void* ZavuvivivuMember::operator new(std::size_t size) { return trackedAllocate(size); }
void ZavuvivivuMember::operator delete(void* block) { trackedFree(block); }

void ZavuvivivuMember::checkConformance(ZavuvivivuMember& newMember, std::string& err) {
  // A missing name counts as empty, so two unnamed members match and the messages never receive a
  // null pointer.
  const char* newName = newMember.name == nullptr ? "" : newMember.name;
  const char* oldName = name == nullptr ? "" : name;
  if (Platform::compareChar8(newName, oldName) != 0) {
    err = std::string("Member ") + newName + " doesn't have the same name as the corresponding member (" + oldName +
          ") in the previously defined event";
  } else if (newMember.type != type) {
    // Types are compared by pointer, so an equal type name is not enough.
    err = std::string("Member ") + newName +
          " doesn't have the same type as the corresponding member in the previous defined event";
  } else if (newMember.wildcard && !wildcard) {
    err = std::string("Member ") + newName +
          " is wildcarded, but the corresponding member in the previous defined event is not";
  } else if (!newMember.wildcard && wildcard) {
    err = std::string("Member ") + newName +
          " is not wildcarded, but the corresponding member in the previous defined event is";
  }
}

}  // namespace com::veloq::zavuvivivu
