// Name checks of declared names, and the re-typing of tree nodes for the
// passes after the checker.
#include <antlr3.h>

#include <vector>

#include "compiler/VUVUvoro.h"
#include "compiler/checker/CheckerScopes.h"
#include "compiler/checker/CheckerSupport.h"
#include "events/ZavuvivivuEventType.h"
#include "types/Monitor.h"
#include "types/NameStore.h"
#include "types/NamedObject.h"

namespace com::veloq::zavuvivivu::checker {

namespace {

// "An event", "A monitor or query", ... and the file that defined it, for
// the clash message.
struct ClashKind {
  const char* kind;
  // Empty when no file is known; checkName then leaves the "in" part out of its message.
  std::string file;
};

// Anything that is not an event, monitor or aggregate family, such as a namespace, falls through
// to "An object" without a file.
ClashKind kindOf(NamedObject* child) {
  if (auto* event = dynamic_cast<ZavuvivivuEventType*>(child)) return {"An event", event->getFilename()};
  if (auto* monitor = dynamic_cast<Monitor*>(child)) return {"A monitor or query", monitor->getFilename()};
  if (isAggregateFamily(child)) return {"An aggregate", aggregateFamilyFile(child)};
  return {"An object", std::string()};
}

// The root is tested first, by identity, to get its own wording. A monitor is given by its local
// name, the other parents by their full name.
std::string whereIn(NamedParent* parent) {
  if (parent == NameStore::root) return "the top level namespace";
  if (dynamic_cast<Monitor*>(parent) != nullptr) return "monitor \"" + parent->getLocalName() + "\"";
  if (dynamic_cast<NameSpace*>(parent) != nullptr) return "namespace \"" + parent->getFullName() + "\"";
  return "\"" + parent->getFullName() + "\"";
}

}  // namespace

void checkName(Ctx* ctx, Node node, bool checkUsing, ZavuvivivuEventType** existingEvent, NamedParent* parent) {
  auto* unit = CHECKER_TOP(ctx, global);
  const std::string name = nodeText(node);
  if (parent == nullptr) parent = unit->nameSpace;
  // Names from "using" matter only for declarations outside a monitor. A clash here does not end
  // the check: the parent is still searched, though the suppression normally hides a second
  // report.
  if (checkUsing && dynamic_cast<Monitor*>(parent) == nullptr && unit->nameSpaceView != nullptr &&
      unit->nameSpaceView->getChild(name) != nullptr) {
    error(ctx, node, name + " has already been defined by a \"using\" statement");
  }
  NamedObject* child = parent->getChild(name);
  if (child == nullptr) return;
  auto* event = dynamic_cast<ZavuvivivuEventType*>(child);
  // An event may be declared again only if the caller can take the existing one, that event is
  // visible, and the analysis service is not live. Otherwise it is a clash like any other, for
  // instance: An event called "Tick" already exists in the top level namespace.
  if (existingEvent != nullptr && event != nullptr && event->visible() && !VUVUvoro::live()) {
    *existingEvent = event;
    return;
  }
  const ClashKind clash = kindOf(child);
  std::string message = std::string(clash.kind) + " called \"" + child->getLocalName() + "\" already exists in " +
                        whereIn(parent);
  if (!clash.file.empty()) message += " in \"" + clash.file + "\"";
  error(ctx, node, message);
}

// With no owner there are no members to clash with, so the name counts as free. It only tests and
// reserves nothing; the caller has to add the member itself.
bool memberNameClaim(Ctx* ctx, Node node) {
  ZavuvivivuTypeDependent* owner = currentOwner(ctx);
  const std::string name = nodeText(node);
  if (owner == nullptr || owner->getMember(name) == nullptr) return true;
  error(ctx, node, "\"" + name + "\" already exists");
  return false;
}

void setTokenType(Ctx*, Node node, unsigned type, const char* text) {
  // The analysis service reads the tree as it was parsed.
  if (VUVUvoro::live()) return;
  pANTLR3_COMMON_TOKEN token = node->getToken(node);
  // A node without a token is left as it is, and no error is raised.
  if (token == nullptr) return;
  token->setType(token, type);
  token->setText8(token, reinterpret_cast<pANTLR3_UINT8>(const_cast<char*>(text)));
}

void setTokenTypeRecursive(Ctx* ctx, Node node, unsigned type, const char* text) {
  // setTokenType makes the same test, but asking here avoids walking the whole tree for nothing.
  if (VUVUvoro::live()) return;
  // Depth first in child order, without recursion: the trees may be deep.
  std::vector<Node> pending{node};
  while (!pending.empty()) {
    Node next = pending.back();
    pending.pop_back();
    setTokenType(ctx, next, type, text);
    // Children are pushed last to first because the stack hands back the latest entry. For
    // children A, B, C the pushes are C, B, A, so A and everything below it are re-typed before B.
    for (ANTLR3_UINT32 i = next->getChildCount(next); i > 0; --i) {
      pending.push_back(static_cast<Node>(next->getChild(next, i - 1)));
    }
  }
}

}  // namespace com::veloq::zavuvivivu::checker
