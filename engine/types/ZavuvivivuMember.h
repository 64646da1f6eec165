// ZavuvivivuMember: one named, typed slot: a field of an event or other type
// dependent, a constant of a type dependent, or a parameter or local of an
// action.
//
// The member owns a copy of its name (null when made without one) and refers
// to its type without owning it. Owners set index, isConstant, isStatic and
// isLocal directly when they place the member. A new member is wildcard (not
// indexed for event matching) exactly when its type allows none of exact,
// ordering and range matching.
//
// checkConformance compares a member of an event definition already loaded
// with the member at the same position of a re-injected definition: name,
// then type identity, then wildcard flag; it reports the first difference
// through its text argument and never throws.
//
// Thread safety: set up by its owner under the name store's change locks,
// read afterwards without locks.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUMEMBER_H
#define VQENGINE_TYPES_ZAVUVIVIVUMEMBER_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace com::veloq::zavuvivivu {

class ZavuvivivuType;

class ZavuvivivuMember {
 public:
  ZavuvivivuMember(const char* name, ZavuvivivuType* type);
  ZavuvivivuMember(const ZavuvivivuMember& other);
  ZavuvivivuMember& operator=(const ZavuvivivuMember&) = delete;
  virtual ~ZavuvivivuMember();

  void setWildcard() { wildcard = true; }
  bool isWildcard() const { return wildcard; }
  void setRoutingIndex(uint32_t index) { routingIndex_ = index; }
  uint32_t routingIndex() const { return routingIndex_; }

  // Leaves err untouched when newMember conforms to this one; otherwise
  // replaces it with the message of the first difference.
  void checkConformance(ZavuvivivuMember& newMember, std::string& err);

  // Members come from the platform's tracking allocator.
  static void* operator new(std::size_t size);
  static void operator delete(void* block);

  char* name;
  ZavuvivivuType* type;
  int32_t index = -1;
  bool isConstant = false;
  bool isStatic = false;
  bool isLocal = false;
  bool wildcard;

 private:
  uint32_t routingIndex_ = 0;
};

}  // namespace com::veloq::zavuvivivu

#endif
