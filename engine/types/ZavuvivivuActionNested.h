// ZavuvivivuActionNested: an action compiled inside another action (stream
// query expressions, partition and group keys, aggregate projections,
// embedded anonymous actions). Every member of the outer action becomes one
// of its leading parameters, so its code can read them; outerMemberCount
// says how many.
//
// Thread safety: as ZavuvivivuAction.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUACTIONNESTED_H
#define VQENGINE_TYPES_ZAVUVIVIVUACTIONNESTED_H

#include <memory>
#include <string>

#include "types/ZavuvivivuAction.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuActionNested : public ZavuvivivuAction {
 public:
  // On outer's owner: outer's members, then extra, as parameters.
  ZavuvivivuActionNested(ZavuvivivuAction* outer, const std::string& name, ZavuvivivuType* returnType,
                         const vqtl::Vector<Param>& extra, bool makeNameUnique);
  ZavuvivivuActionNested(ZavuvivivuAction* outer, const std::string& name, ZavuvivivuType* returnType,
                         const Param& extra, bool makeNameUnique);

  // Appends the types (names) of outer's members, then of extra, to out.
  static void appendPTypes(ZavuvivivuAction* outer, const vqtl::Vector<Param>& extra,
                           vqtl::Vector<ZavuvivivuType*>& out);
  static void appendPNames(ZavuvivivuAction* outer, const vqtl::Vector<Param>& extra, vqtl::Vector<std::string>& out);

 private:
  struct ParamLists {
    vqtl::Vector<ZavuvivivuType*> types;
    vqtl::Vector<std::string> names;
  };
  static std::unique_ptr<ParamLists> makeLists(ZavuvivivuAction* outer, const vqtl::Vector<Param>& extra);
  static std::unique_ptr<ParamLists> makeLists(ZavuvivivuAction* outer, const Param& extra);
  ZavuvivivuActionNested(ZavuvivivuAction* outer, const std::string& name, ZavuvivivuType* returnType,
                         const ParamLists& lists, bool makeNameUnique);
};

}  // namespace com::veloq::zavuvivivu

#endif
