#include <memory>
#include <string>
#include <unordered_map>

#include "execution/Context.h"
#include "execution/CorrObjBaseConstructorArgs.h"
#include "execution/RecoveredObjects.h"
#include "types/ZavuvivivuString.h"

// A recovery's shared strings: one string per distinct text within each
// owning context. RecoveredObjects::recoverString is the recovery's member,
// defined beside the strings it makes.

namespace com::veloq::zavuvivivu::persistence {

ZavuvivivuString* RecoveredObjects::recoverString(const char* text, const CorrObjBaseConstructorArgs& args) {
  if (text == nullptr) return nullptr;
  if (args.context == nullptr || args.owner == nullptr) return ZavuvivivuString::create(text, args, true);
  auto& texts = strings_[args.context->getContextId()];
  if (!texts) texts = std::make_shared<std::unordered_map<std::string, ZavuvivivuString*>>();
  auto found = texts->find(text);
  if (found != texts->end()) return static_cast<ZavuvivivuString*>(found->second->copyAcyclic(args));
  // Its first owner keeps it alive while the recovery runs; later texts
  // become further holds on it.
  ZavuvivivuString* made = ZavuvivivuString::create(text, args, true);
  texts->emplace(text, made);
  return made;
}

}  // namespace com::veloq::zavuvivivu::persistence
