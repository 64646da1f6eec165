#include "types/ZavuvivivuActionNested.h"

#include "types/ZavuvivivuMember.h"

namespace com::veloq::zavuvivivu {

void ZavuvivivuActionNested::appendPTypes(ZavuvivivuAction* outer, const vqtl::Vector<Param>& extra,
                                          vqtl::Vector<ZavuvivivuType*>& out) {
  for (unsigned long i = 0; i < outer->members.count(); ++i) out.add(outer->members[i]->type);
  for (unsigned long i = 0; i < extra.count(); ++i) out.add(extra[i].first);
}

void ZavuvivivuActionNested::appendPNames(ZavuvivivuAction* outer, const vqtl::Vector<Param>& extra,
                                          vqtl::Vector<std::string>& out) {
  for (unsigned long i = 0; i < outer->members.count(); ++i) out.add(outer->members[i]->name);
  for (unsigned long i = 0; i < extra.count(); ++i) out.add(extra[i].second);
}

std::unique_ptr<ZavuvivivuActionNested::ParamLists> ZavuvivivuActionNested::makeLists(
    ZavuvivivuAction* outer, const vqtl::Vector<Param>& extra) {
  auto lists = std::make_unique<ParamLists>();
  appendPTypes(outer, extra, lists->types);
  appendPNames(outer, extra, lists->names);
  return lists;
}

std::unique_ptr<ZavuvivivuActionNested::ParamLists> ZavuvivivuActionNested::makeLists(ZavuvivivuAction* outer,
                                                                                      const Param& extra) {
  vqtl::Vector<Param> one;
  one.add(extra);
  return makeLists(outer, one);
}

ZavuvivivuActionNested::ZavuvivivuActionNested(ZavuvivivuAction* outer, const std::string& name,
                                               ZavuvivivuType* returnType, const ParamLists& lists,
                                               bool makeNameUnique)
    : ZavuvivivuAction(outer->getOwner(), name, returnType, lists.types, lists.names, outer->isStatic,
                       makeNameUnique) {
  outerMemberCount = static_cast<uint32_t>(outer->members.count());
}

ZavuvivivuActionNested::ZavuvivivuActionNested(ZavuvivivuAction* outer, const std::string& name,
                                               ZavuvivivuType* returnType, const vqtl::Vector<Param>& extra,
                                               bool makeNameUnique)
    : ZavuvivivuActionNested(outer, name, returnType, *makeLists(outer, extra), makeNameUnique) {}

ZavuvivivuActionNested::ZavuvivivuActionNested(ZavuvivivuAction* outer, const std::string& name,
                                               ZavuvivivuType* returnType, const Param& extra, bool makeNameUnique)
    : ZavuvivivuActionNested(outer, name, returnType, *makeLists(outer, extra), makeNameUnique) {}

ZavuvivivuActionNested* ZavuvivivuAction::refinedCopy(ZavuvivivuType* returnType, const std::string& name,
                                                      const vqtl::Vector<Param>& extra) {
  auto* copy = name.empty() ? new ZavuvivivuActionNested(this, getName(), returnType, extra, false)
                            : new ZavuvivivuActionNested(this, name, returnType, extra, true);
  copy->outerMemberCount = outerMemberCount;
  if (usedLocals) {
    vqtl::BitSet used = *usedLocals;
    unsigned size = used.size();
    used.size(size + static_cast<unsigned>(extra.count()));
    for (unsigned long i = 0; i < extra.count(); ++i) used.set(size + static_cast<unsigned>(i), true);
    copy->usedLocals = used;
  }
  return copy;
}

}  // namespace com::veloq::zavuvivivu
