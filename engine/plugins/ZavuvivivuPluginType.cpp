/*
 * Finds or loads the type object behind an import and supplies the behaviour that plug-ins of
 * every language start from. get builds the full key and tries the name store, then the Python
 * loader, then a native library; constructing a type registers it, which is what lets the next
 * import stop at the lookup. The value operations work from the type alone and ignore the value
 * passed in. Writing is one-way, because both parse methods refuse.
 */
#include "plugins/ZavuvivivuPythonPluginType.h"  // first: it includes Python.h
#include "plugins/ZavuvivivuPluginType.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "connectivity/data_t.h"
#include "engineclient/StringBuffer.h"
#include "logging/LoggingService.h"
#include "connectivity/PluginHostClasses.h"
#include "plugins/PluginContext.h"
#include "plugins/ZavuvivivuPluginC.h"
#include "plugins/ZavuvivivuCppPluginType.h"
#include "plugins/ZavuvivivuPlugin.h"
#include "runtime/EngineLogger.h"
#include "types/NameStore.h"
#include "types/NamedObject.h"
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

namespace {

constexpr const char* kRefused = "Illegal to try to send a plugin into a zavuvivivu";

}  // namespace

ZavuvivivuPluginType* ZavuvivivuPluginType::get(const std::string& name, ZavuvivivuType* importer) {
  // Every import of a loaded plug-in comes here: the key is built on the
  // stack when it is short, as nearly every plug-in name is.
  constexpr size_t kParentLength = std::char_traits<char>::length(kParentName);
  char shortKey[128];
  std::string longKey;
  const char* key = shortKey;
  // The parent name has 8 characters, so a name of 118 gives 8 + 1 + 118 = 127 and just fits with
  // its closing null in 128 bytes; a name of 119 takes the longKey path.
  if (kParentLength + 1 + name.size() < sizeof shortKey) {
    std::memcpy(shortKey, kParentName, kParentLength);
    shortKey[kParentLength] = '.';
    std::memcpy(shortKey + kParentLength + 1, name.c_str(), name.size() + 1);
  } else {
    longKey = std::string(kParentName) + "." + name;
    key = longKey.c_str();
  }
  if (auto* loaded = dynamic_cast<ZavuvivivuPluginType*>(NameStore::lookupLocked(key, true))) return loaded;
  ZavuvivivuPluginType* python;
  try {
    python = ZavuvivivuPythonPluginType::loadPlugin(name);
  } catch (const std::runtime_error& e) {
    throw loadFailure(name, e.what());
  }
  if (python != nullptr) return python;
  auto* native = new ZavuvivivuCppPluginType(name);
  try {
    // The constructor has already put the type in the name store, so it must be deleted when this
    // step fails, or later imports would find a half-made type and return it as loaded.
    native->sharedConstructorCode(importer);
  } catch (...) {
    delete native;
    throw;
  }
  return native;
}

std::runtime_error ZavuvivivuPluginType::loadFailure(const std::string& name, const std::string& reason) {
  return std::runtime_error("Error initializing plugin " + name + " or a library it depends on because \"" + reason +
                            "\"");
}

NameSpace* ZavuvivivuPluginType::makeParent() {
  // Looked up on each call and not cached: the name space goes with its last child, and a kept
  // pointer would then dangle.
  if (auto* parent = dynamic_cast<NameSpace*>(NameStore::lookupLocked(kParentName, true))) return parent;
  return new NameSpace(kParentName, NameStore::root);
}

std::set<ZavuvivivuCppPluginType*> ZavuvivivuPluginType::threadEndedList;
Mutex ZavuvivivuPluginType::threadEndedMutex("ZavuvivivuPluginType::threadEndedMutex");
std::set<ZavuvivivuCppPluginType*> ZavuvivivuPluginType::flushList;
Mutex ZavuvivivuPluginType::flushMutex("ZavuvivivuPluginType::flushMutex");

// The handle takes the address of engineInterface_, which is declared before cEngineHandle_ and so
// is already built at that point; keep the members in that order.
ZavuvivivuPluginType::ZavuvivivuPluginType(const std::string& name, bool persistable)
    : ZavuvivivuObjectBaseType(name.c_str(), makeParent(), true),
      pluginName_(name),
      libraryFileName_(name),
      persistable_(persistable),
      cEngineHandle_(ZavuvivivuPluginC::getZavuvivivu(&engineInterface_)) {
  // Every value is a handle on the type: a copied graph shares it.
  isMutable = false;
}

ZavuvivivuPluginType::~ZavuvivivuPluginType() {
  destructing().add(this);
  // Members are destroyed after this body, so the handle goes while the engineInterface_ it points
  // to still exists.
  delete cEngineHandle_;
}

void ZavuvivivuPluginType::lazyInitialization() {}

void ZavuvivivuPluginType::persist() {
  if (persistenceCallbacks_ != nullptr) {
    PluginContext context(nullptr, IntrusivePtr<SchedulableQueue>(), this, nullptr);
    persistenceCallbacks_->persist(context);
  }
  if (persistentCallback_ != nullptr) persistentCallback_->persist();
}

bool ZavuvivivuPluginType::nonBlock() { return false; }

// A later beginShuttingDown finds the flag set and returns false.
void ZavuvivivuPluginType::shutdown() { setShuttingDown(true); }

std::optional<ZavuvivivuTypeDependent::makePersistableError> ZavuvivivuPluginType::makePersistable() {
  if (persistable_) return std::nullopt;
  makePersistableError refused;
  refused.chain.addToEnd(this);
  refused.count = 1;
  return refused;
}

void ZavuvivivuPluginType::initialise(ZavuvivivuValue& out, const CorrObjBaseConstructorArgs& args) {
  out = ZavuvivivuValue::fromObject(new ZavuvivivuPlugin(this, args));
}

void ZavuvivivuPluginType::toString(ZavuvivivuValue, StringBuffer& out, bool, unsigned*) {
  out << "plugin:" << libraryFileName_.c_str();
}

ZavuvivivuType::data_t ZavuvivivuPluginType::toData(ZavuvivivuValue, unsigned*, const DataSerialiseArgs&) {
  return data_t("This was a plugin");
}

void ZavuvivivuPluginType::parse(ZavuvivivuValue& out, StringParseArgs&) {
  // Cleared before the throw, so that a caller that cleans up after the exception meets a null
  // value and not whatever was there.
  out = ZavuvivivuValue();
  throw ZavuvivivuException(kRefused, "PluginException");
}

void ZavuvivivuPluginType::parse(ZavuvivivuValue& out, DataParseArgs&) {
  out = ZavuvivivuValue();
  throw ZavuvivivuException(kRefused, "PluginException");
}

bool ZavuvivivuPluginType::hasIndependentLifetime() { return false; }

}  // namespace com::veloq::zavuvivivu
