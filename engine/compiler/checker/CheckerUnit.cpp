// The namespaces of a compilation unit: its package and its using
// declarations.
#include <antlr3.h>

#include "types/CodeSource.h"
#include "compiler/checker/CheckerScopes.h"
#include "compiler/checker/CheckerSupport.h"
#include "types/NameStore.h"
#include "types/NamedObject.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu::checker {

// Walks the unit's current namespace down through its package parts, and resolves using
// declarations from the root namespace into the unit's view of short names. Both work on the top
// global frame. enterPackagePart must be called once per part and in order, since it starts from
// the namespace the previous call left: a.b.c ends three levels below the start. A part's name
// goes through checkName only if no child namespace has that name yet.
void enterPackagePart(Ctx* ctx, Node part) {
  auto* unit = CHECKER_TOP(ctx, global);
  const std::string name = nodeText(part);
  if (dynamic_cast<NameSpace*>(unit->nameSpace->getChild(name)) == nullptr) {
    checkName(ctx, part, true, nullptr, nullptr);
  }
  unit->nameSpace = unit->nameSpace->findOrMakeChildNS(name, unit->nameStoreLog->scratch());
}

void useDeclaration(Ctx* ctx, const std::vector<Node>& parts) {
  auto* unit = CHECKER_TOP(ctx, global);
  // A source rebuilt from the store at recovery may name what no longer
  // exists: its missing names are passed over in silence.
  const bool lenient = unit->codeSource == nullptr || !unit->codeSource->isUnrestricted();
  NamedObject* object = NameStore::root;
  Node last = nullptr;
  for (Node part : parts) {
    if (object == nullptr) break;
    auto* space = dynamic_cast<NameSpace*>(object);
    if (space == nullptr) {
      error(ctx, last, object->getFullName() + " is not a namespace");
      continue;
    }
    const std::string name = nodeText(part);
    NamedObject* child = space->getChild(name);
    last = part;
    if (child != nullptr || lenient) {
      // A lenient lookup may store null here; the loop then stops at the next part, and the null
      // test after it returns without a report.
      object = child;
    } else {
      error(ctx, part, "the name " + name + " in the " + space->errname() + " namespace does not exist");
    }
  }
  if (object == nullptr) return;
  if (dynamic_cast<ZavuvivivuType*>(object) != nullptr || isAggregateFamily(object)) {
    const std::string& shortName = object->getLocalName();
    // The view is keyed by the last part alone: after using a.T, a later using b.T is reported and
    // T keeps meaning a.T.
    if (unit->nameSpaceView->getChild(shortName) != nullptr) {
      error(ctx, last, shortName + " has already been defined by a \"using\" statement");
    } else {
      unit->nameSpaceView->add(shortName.c_str(), object);
    }
  } else {
    error(ctx, last, object->getFullName() + " is of the wrong type (cannot use \"using\" on monitors, namespaces, etc...)");
  }
}

}  // namespace com::veloq::zavuvivivu::checker
