// visitors::Base: the common base of the visitors that object values accept
// to read and write their contents (visitors::ParseString,
// visitors::ToString) and of the entry visitors through which types answer
// reflection (EntryVisitors.h).
//
// Base<void> carries the one service every visitor shares: raising a
// refusal as a ZavuvivivuException with an ROZ exception type name.
//
// Thread safety: stateless.
#ifndef VQENGINE_TYPES_VISITORBASE_H
#define VQENGINE_TYPES_VISITORBASE_H

#include <string>

namespace com::veloq::zavuvivivu::visitors {

template <typename Result>
class Base;

template <>
class Base<void> {
 public:
  // Throws ZavuvivivuException(message, typeName).
  [[noreturn]] static void throwException(const std::string& message, const char* typeName);

 protected:
  Base() = default;
  ~Base() = default;
};

}  // namespace com::veloq::zavuvivivu::visitors

#endif
