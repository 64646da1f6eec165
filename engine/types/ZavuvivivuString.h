// ZavuvivivuString: the ROZ string value: an immutable text shared by
// reference count (a ZavuvivivuObjectBaseGS), so copying a string for another
// owner adds a holder instead of copying the text.
//
//   ZavuvivivuString* s = ZavuvivivuString::create("abc", args, false);
//   const char* text = s->v_getText();
//   s->del(owner);   // gives up the holder
//
// Strings are not interned here: create always makes a new object.
//
// Thread safety: as every object value; a string is used by the thread that
// runs its holder.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUSTRING_H
#define VQENGINE_TYPES_ZAVUVIVIVUSTRING_H

#include <cstddef>
#include <string>

#include "types/ZavuvivivuObjectBaseGS.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuString : public ZavuvivivuObjectBaseGS {
 public:
  // A new string holding a copy of text (NUL-terminated), for the owner and
  // pile in args. intern asks for a shared interned string; no interned
  // table exists yet, so a new object is made either way.
  static ZavuvivivuString* create(const char* text, const CorrObjBaseConstructorArgs& args, bool intern);
  static ZavuvivivuString* create(const std::string& text, const CorrObjBaseConstructorArgs& args);

  // The characters as a NUL-terminated text, valid while the string lives.
  virtual const char* v_getText() { return text_.c_str(); }
  size_t length() const { return text_.size(); }

  ZavuvivivuObjectBase* copyForEnqueue(const CorrObjBaseConstructorArgs& args) override;
  unsigned long allocatedSize() override;
  long gcWeight() override;
  void estimateSizeCount(memprofiler::ObjectCounter& counter) override;

 private:
  ZavuvivivuString(std::string text, const CorrObjBaseConstructorArgs& args);

  std::string text_;
};

}  // namespace com::veloq::zavuvivivu

#endif
