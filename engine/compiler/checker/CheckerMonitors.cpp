// Monitor declarations and plug-in imports: the monitor made at its name
// with its startup action, its lifecycle actions, its activation and
// persistence; a plug-in bound to an alias as a constant of the enclosing
// type.
#include <antlr3.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "compiler/VUVUvoro.h"
#include "compiler/VUVUvoroCompiler.h"
#include "compiler/checker/CheckerScopes.h"
#include "compiler/checker/CheckerSupport.h"
#include "types/CompilerException.h"
#include "types/Monitor.h"
#include "platform/PlatformText.h"
#include "execution/PluginHooks.h"
#include "types/NameStore.h"
#include "types/NamedObject.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuObjectBase.h"

namespace com::veloq::zavuvivivu::checker {

namespace {

Monitor* declaredMonitor(Ctx* ctx) { return CHECKER_TOP(ctx, monitor)->monitorType; }

// The name the monitor is made under: its own, or (when that is taken,
// which the name check reported) a hidden one no source can name.
std::string monitorName(NameSpace* space, const std::string& local) {
  std::string chosen = local;
  for (unsigned n = 1; space->getChild(chosen) != nullptr; ++n) chosen = local + "::clash" + std::to_string(n);
  return space == NameStore::root ? chosen : space->getFullName() + "." + chosen;
}

// The constant-table index of the monitor's action called name; -1 without.
int actionIndex(Monitor* monitor, const char* name) {
  ZavuvivivuAction* action = monitor->getAction(name);
  return action == nullptr ? -1 : static_cast<int>(action->constantIndex);
}

}  // namespace

bool assumePersistent() { return std::getenv("VQ_ASSUME_PERSISTENT") != nullptr; }

void declareMonitor(Ctx* ctx, Node monitorNode, Node name, bool persistent) {
  stopIfRequesterGone(ctx);
  auto* unit = CHECKER_TOP(ctx, global);
  checkName(ctx, name, false, nullptr, nullptr);
  auto* monitor = new Monitor(monitorName(unit->nameSpace, nodeText(name)).c_str(), unit->codeSource, persistent);
  unit->nameStoreLog->monitors().addToEnd(monitor);
  CHECKER_TOP(ctx, monitor)->monitorType = monitor;
  CHECKER_TOP(ctx, TopLevelScope)->owner = monitor;
  meta(ctx, name)->typeObject = monitor;
  const vqtl::Vector<ZavuvivivuType*> noTypes;
  const vqtl::Vector<std::string> noNames;
  auto* startup = new ZavuvivivuAction(monitor, "::startupAction::", nullptr, noTypes, noNames, true, false);
  CHECKER_TOP(ctx, monitor)->startupAction = startup;
  monitor->addAction(startup);
  meta(ctx, monitorNode)->object = startup;
}

void monitorActionsDeclared(Ctx* ctx, Node name) {
  Monitor* monitor = declaredMonitor(ctx);
  if (monitor->getAction("onload") == nullptr) error(ctx, name, "no onload action in monitor " + nodeText(name));
  monitor->setOnloadIndex(actionIndex(monitor, "onload"));
  monitor->setLifecycleActions(actionIndex(monitor, "ondie"), actionIndex(monitor, "onunload"));
}

void concludeMonitor(Ctx* ctx, Node name, bool persistent, const Annotations& annotations) {
  Monitor* monitor = declaredMonitor(ctx);
  applyAnnotations(
      ctx, annotations, AnnotationBinder::kMonitor,
      [monitor](const std::shared_ptr<EPLAnnotation>& annotation) { monitor->addAnnotation(annotation); }, name);
  monitor->activate();
  if (!persistent) return;
  if (auto refused = monitor->makePersistable()) {
    error(ctx, name, refused->toString());
  } else {
    monitor->initPersistenceSchema();
  }
}

void importPlugin(Ctx* ctx, Node pluginName, Node alias) {
  // The string's escapes are replaced before the path test, so an escaped
  // separator is refused as well.
  const std::string quoted = nodeText(pluginName);
  const std::string inner = quoted.size() < 2 ? std::string() : quoted.substr(1, quoted.size() - 2);
  char* raw = escapedToRawString(inner.c_str());
  const std::string plugin(raw);
  std::free(raw);
  if (plugin.find_first_of("\\/:") != std::string::npos) {
    error(ctx, pluginName, "It is not legal to specify a path for a plugin");
    return;
  }
  if (!memberNameClaim(ctx, alias)) return;
  ZavuvivivuTypeDependent* owner = currentOwner(ctx);
  ZavuvivivuType* type = nullptr;
  try {
    type = VUVUvoro::live() ? pluginHooks.importPlaceholder()
                            : pluginHooks.importPlugin(plugin, dynamic_cast<ZavuvivivuType*>(owner));
  } catch (const std::runtime_error& e) {
    // A plug-in that cannot be loaded still ends the check (what follows
    // would only fail on the alias it did not bind), reported at the
    // import's line as the file's other errors are.
    error(ctx, pluginName, e.what());
    throw CheckEnded();
  }
  ZavuvivivuValue value;
  type->initialise(value, ZavuvivivuObjectBase::nullArgs);
  type->registerDependency(owner);
  const std::string aliasName = nodeText(alias);
  ZavuvivivuMember* constant = owner->addConstant(value, type, aliasName.c_str());
  // Found without an instance also inside events and aggregates.
  constant->isStatic = true;
  validateMemberName(ctx, aliasName, alias);
}

}  // namespace com::veloq::zavuvivivu::checker
