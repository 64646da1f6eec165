// The contexts' engine-wide globals in "+Globals": values stored with their
// ROZ type (the built-in integer, float, boolean and string types), among
// them the integer methods' counters and the Java transports' state.
// Writing them at each snapshot, reading them back at a restart (with the
// check that the store was not written by a newer engine), and recreating
// the contexts of "+Contexts" on the way.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "connectivity/PluginHostClasses.h"
#include "execution/JavaHooks.h"
#include "execution/ClockTick.h"
#include "execution/Context.h"
#include "execution/ContextPersistenceTables.h"
#include "types/Monitor.h"
#include "execution/RecoveredGlobals.h"
#include "persistence/PersistInterface.h"
#include "persistence/SQLite_String_Upgrader.h"
#include "runtime/EngineLogger.h"
#include "runtime/PersistenceException.h"
#include "runtime/Schema.h"
#include "threads/AutoMutex.h"
#include "types/CMIntegerMethods.h"
#include "types/ZavuvivivuString.h"
#include "types/ZavuvivivuType.h"

#ifndef VQ_ENGINE_VERSION
#error "VQ_ENGINE_VERSION (four dot-separated numbers) comes from the build"
#endif

namespace com::veloq::zavuvivivu {

using persistence::CellValue;
using persistence::TypeDisc;

// Null until openGlobalsAndContexts fills the globals and contexts tables, and again after
// closePersistenceTables. writeGlobal and writeContextRow return without writing while their table
// is null.
std::shared_ptr<persistence::Table<persistence::ContextStringHeader>> ContextPersistenceTables::globalsTable;
std::shared_ptr<persistence::Table<persistence::ContextHeader>> ContextPersistenceTables::contextTable;
std::shared_ptr<persistence::Table<persistence::ContextIndexHeader>> ContextPersistenceTables::queueTable;
std::vector<Context::LiveRef> Context::recoveredContexts;

namespace {

// The last-written values of the counters doPersist writes when changed.
// Used by the store's writer thread and the recovering thread, which never
// run at once.
uint64_t prevNextObjId = 0;
uint64_t prevNextCtxId = 0;
uint64_t prevIntegerUnique = 0;
uint64_t prevNextMThreadId = 0;

// A null singleton counts as a store that is off, so callers need no null check of their own.
bool storeEnabled() {
  auto* store = persistence::PersistInterface::singleton;
  return store != nullptr && store->isEnabled();
}

// One dot-separated component as a signed 32-bit decimal number: an
// optional sign, then digits only. False for anything else.
bool parseComponent(const std::string& text, int32_t& out) {
  // Without this test empty text would pass as 0: strtol consumes nothing, and end would equal
  // begin plus a size of 0.
  if (text.empty()) return false;
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(begin, &end, 10);
  // The end pointer must reach the last character, so "3b" fails with end at the b. errno catches
  // what does not fit a long; the INT32 bounds catch what fits a 64-bit long but not the result,
  // such as 3000000000.
  if (end != begin + text.size() || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return false;
  // strtol skips leading blanks and takes a lone sign as nothing.
  if (begin[0] == ' ' || begin[0] == '\t' || ((begin[0] == '+' || begin[0] == '-') && text.size() == 1)) {
    return false;
  }
  out = static_cast<int32_t>(value);
  return true;
}

// The component of text at pos (up to the next "." or the end); pos moves
// past that ".". False once text is used up.
bool nextComponent(const std::string& text, size_t& pos, std::string& out) {
  // Used-up text is marked by pos = size + 1, not size, so that a final empty component is still
  // delivered: "1." gives "1" with pos 2, then "" with pos 3, then false. Empty text likewise
  // gives one empty component.
  if (pos > text.size()) return false;
  const size_t dot = text.find('.', pos);
  const size_t end = dot == std::string::npos ? text.size() : dot;
  out = text.substr(pos, end - pos);
  pos = dot == std::string::npos ? text.size() + 1 : dot + 1;
  return true;
}

}  // namespace

// --- snapshot writing ---

void Context::persistGlobal(const char* key, ZavuvivivuValue value, ZavuvivivuType* type) {
  if (!storeEnabled()) return;
  CellValue cell;
  // A string goes into the cell as a pointer to its text, a null string as a null pointer, and a
  // boolean as a full 64-bit 1 or 0. Other types, floats included, are passed on as their raw 64
  // bits.
  if (type == ZavuvivivuType::stringType) {
    auto* string = static_cast<ZavuvivivuString*>(value.o);
    cell.s = string == nullptr ? nullptr : const_cast<char*>(string->v_getText());
  } else if (type == ZavuvivivuType::boolType) {
    cell.u = value.asBool() ? 1 : 0;
  } else {
    cell.u = value.u;
  }
  ContextPersistenceTables::writeGlobal(key, type, cell);
}

// Saves a row update while the counter stands still. A counter that is still 0 matches the initial
// 0 of its last value and is not written.
void Context::persistGlobalIfChanged(const char* key, uint64_t& last, uint64_t value, ZavuvivivuType* type) {
  if (value == last) return;
  last = value;
  persistGlobal(key, ZavuvivivuValue::fromInt(static_cast<int64_t>(value)), type);
}

// The keys must match the names in GlobalsRecoverer, which also sets the same prev variables when
// it reads a counter back. LatestClock has no last value to compare with and is handed to
// persistGlobal on each call.
void Context::doPersist() {
  persistGlobalIfChanged("ObjectId", prevNextObjId, static_cast<uint64_t>(nextObjId.load()), ZavuvivivuType::integerType);
  persistGlobalIfChanged("ContextId", prevNextCtxId, nextContextId.load(), ZavuvivivuType::integerType);
  persistGlobalIfChanged("IntegerUnique", prevIntegerUnique, CMIntegerGetUnique::get(), ZavuvivivuType::integerType);
  persistGlobalIfChanged("NextMThreadID", prevNextMThreadId, Monitor::nextId.load(), ZavuvivivuType::integerType);
  CMIntegerIncrementCounter::doPersist();
  persistGlobal("LatestClock", ZavuvivivuValue::fromFloat(ClockTick::now.load()), ZavuvivivuType::floatType);
}

const char* Context::engineVersion() { return VQ_ENGINE_VERSION; }

void Context::closePersistenceTables() {
  ContextPersistenceTables::globalsTable.reset();
  ContextPersistenceTables::contextTable.reset();
  ContextPersistenceTables::queueTable.reset();
  // Forgetting the last values makes the first snapshot into a store opened later write each of
  // these counters that is not 0, even if it has not changed since.
  prevNextObjId = prevNextCtxId = prevIntegerUnique = prevNextMThreadId = 0;
}

// --- recovery ---

void Context::checkStoredVersion(const std::string& stored, const std::string& own) {
  // Compares number by number from the left, and the first difference decides. For stored 10.5.3
  // against own 10.15.0, 10 equals 10 and 5 is below 15, so the check returns without looking at 3
  // and 0. Comparing the text would put 5 after 15.
  size_t storedPos = 0;
  size_t ownPos = 0;
  std::string storedPart;
  std::string ownPart;
  // Only as far as both have components: a shorter version says nothing
  // about the components it lacks.
  for (int i = 0; i < 4 && nextComponent(stored, storedPos, storedPart) && nextComponent(own, ownPos, ownPart); ++i) {
    int32_t a = 0;
    int32_t b = -1;
    // The pair 0 and -1 forces a > b, so a stored component that is not a number is refused like a
    // newer one. That includes a null or empty stored version, whose only component is empty. An
    // own component that is not a number also becomes -1, below any stored number from 0 up.
    if (!parseComponent(storedPart, a)) {
      a = 0;
      b = -1;
    } else if (!parseComponent(ownPart, b)) {
      b = -1;
    }
    if (a > b) {
      if (std::getenv("VQ_SKIP_PERSISTENCE_DOWNGRADE_CHECK") == nullptr) {
        throw persistence::PersistenceException("Cannot recover from newer version " + stored + " into " + own +
                                                " zavuvivivu - only upgrades are permitted.");
      }
      // The loop goes on to the next component instead of returning, so one check can log this
      // more than once: stored 11.2 against own 10.1 warns for both parts.
      engineLog(logging::LoggingService::WARN, "Skipping Zavuvivivu persistence downgrade check");
      continue;
    }
    if (a < b) return;
  }
}

// Puts each stored global back where the running engine keeps it. kindOf decides which names are
// handled here, so a new global needs an entry there as well as a branch in recover; with the
// branch alone it would go to keepForOwner and never reach it.
class Context::GlobalsRecoverer {
 public:
  void recover(const persistence::ContextStringHeader& header, persistence::TypedValuesImpl<8, 1>&& values,
               persistence::Table<persistence::ContextStringHeader>&) {
    if (header.name == nullptr) return;
    const std::string name(header.name);
    const TypeDisc kind = kindOf(name);
    if (kind == persistence::ANY) {  // not ours: kept for its owner
      keepForOwner(name, values);
      return;
    }
    // Cell 0 holds the value's type and cell 1 the value. The kind is checked before the cell is
    // read, because the branches below pick a member by name alone: integer bits read through
    // value.f would give a meaningless clock.
    if (values.size() < 2 || values.kindOf(1) != kind) {
      engineLog(logging::LoggingService::WARN, "Ignoring global %s: its stored value is not of type %s",
                name.c_str(), typeName(kind));
      return;
    }
    const CellValue& value = values[1];
    // The id counters as stored: the recovery checks them against the ids
    // the store holds once it has read them all.
    if (name == "ObjectId" || name == "NextMThreadID" || name == "ContextId") RecoveredGlobals::keep(name, value.i);
    if (name == "ObjectId") {
      nextObjId.store(value.i);
      // Recording the value as last written tells doPersist that the store already has it. After
      // 500 is read here, the next snapshot writes ObjectId only if nextObjId has moved away from
      // 500.
      prevNextObjId = value.u;
    } else if (name == "ContextId") {
      nextContextId.store(value.u);
      prevNextCtxId = value.u;
    } else if (name == "IntegerUnique") {
      CMIntegerGetUnique::set(value.u);
      prevIntegerUnique = value.u;
    } else if (name == "NextMThreadID") {
      Monitor::nextId.store(value.u);
      prevNextMThreadId = value.u;
    } else if (name == "LatestClock") {
      double now = ClockTick::now.load();
      // The clock only moves forward. A failed exchange reloads now, so the comparison is made
      // again with the current value. With the clock at 100, a stored 90 changes nothing, while a
      // stored 120 sets 120 unless another thread has already reached it.
      while (value.f > now && !ClockTick::now.compare_exchange_weak(now, value.f)) {
      }
    } else if (name == "JMSApplicationInitialized") {
      javaHooks.restoreTransportsInitialized(value.b);
    } else if (name == "JMSInputBridgeId") {
      javaHooks.restoreTransportsBridgeId(true, value.u);
    } else if (name == "JMSOutputBridgeId") {
      javaHooks.restoreTransportsBridgeId(false, value.u);
    } else if (name == "Version") {
      checkStoredVersion(value.s == nullptr ? "" : value.s, engineVersion());
    } else if (name == "ConnectivityApplicationInitialized") {
      // The application said so before the restart: the chains get their
      // hostReady once recovery is over, without a second call.
      if (auto connectivity = com::tarnwell::connectivity10_11_1::ConnectivityManager::getSingleton(false)) {
        connectivity->setApplicationInitialized(value.u != 0);
      }
    }
  }

 private:
  static void keepForOwner(const std::string& name, const persistence::TypedValuesImpl<8, 1>& values) {
    // A row without a value cell, or with a value that is neither integer nor boolean, is dropped
    // here without the warning that recover logs for its own names.
    if (values.size() < 2) return;
    if (values.kindOf(1) == persistence::INTEGER) {
      RecoveredGlobals::keep(name, values[1].i);
    } else if (values.kindOf(1) == persistence::BOOLEAN) {
      RecoveredGlobals::keep(name, values[1].b ? 1 : 0);
    }
  }
  // The cell kind the global's name implies; ANY for names not recovered
  // here.
  static TypeDisc kindOf(const std::string& name) {
    if (name == "ObjectId" || name == "ContextId" || name == "IntegerUnique" || name == "NextMThreadID" ||
        name == "JMSInputBridgeId" || name == "JMSOutputBridgeId") {
      return persistence::INTEGER;
    }
    if (name == "LatestClock") return persistence::FLOAT;
    if (name == "JMSApplicationInitialized" || name == "ConnectivityApplicationInitialized") {
      return persistence::BOOLEAN;
    }
    if (name == "Version") return persistence::STRING;
    return persistence::ANY;
  }
  static const char* typeName(TypeDisc kind) {
    switch (kind) {
      case persistence::INTEGER:
        return "integer";
      case persistence::FLOAT:
        return "float";
      case persistence::BOOLEAN:
        return "boolean";
      // ANY does not get this far, since recover has already returned for it, so the default
      // stands for STRING.
      default:
        return "string";
    }
  }
};

class Context::ContextRecoverer {
 public:
  void recover(const persistence::ContextHeader& header, persistence::TypedValuesImpl<8, 1>&& values,
               persistence::Table<persistence::ContextHeader>&) {
    // Cells a row lacks get defaults: an empty name, no input and a time of -1. A row with fewer
    // columns is therefore still recovered.
    const char* name = values.size() > 0 && values[0].s != nullptr ? values[0].s : "";
    const bool receivesInput = values.size() > 1 && values[1].b;
    const double time = values.size() > 2 ? values[2].f : -1;
    Context* main = getMainContext();
    if (main == nullptr) {
      throw persistence::PersistenceException("Cannot recover context " + std::to_string(header.contextId) +
                                              " before the main context exists");
    }
    // Raised before the lookup, so a row whose context cannot be obtained still counts. Rows with
    // ids 1, 4 and 2 leave 4, which recoverAll compares with the stored ContextId.
    highest = std::max(highest, header.contextId);
    LiveRef context = getContextByIdLive(header.contextId, main, name, receivesInput);
    if (!context) return;
    context->getRouser().setLogicalTime(time);
    // The move empties context, so its logical time has to be set before this.
    recoveredContexts.push_back(std::move(context));
  }

  // The highest context id of the rows read (0: none).
  uint64_t highest = 0;
};

void ContextPersistenceTables::openGlobalsAndContexts() {
  auto* store = persistence::PersistInterface::singleton;
  // Rows are filled and read by column position, so the order here is fixed by other code: type
  // and value are cells 0 and 1 in writeGlobal and GlobalsRecoverer, while name, input flag and
  // time are cells 0 to 2 in writeContextRow and ContextRecoverer. Moving a column means changing
  // both sides.
  persistence::Schema globalsSchema("+Globals", persistence::CONTEXT_STRING_HEADER);
  globalsSchema.addUserColumn("+valueType", persistence::TYPE);
  globalsSchema.addUserColumn("+value", persistence::ANY);
  persistence::SQLite_String_Upgrader stringUpgrader;
  globalsTable = store->openTable<persistence::ContextStringHeader>(globalsSchema, {&stringUpgrader}, true);
  persistence::Schema contextsSchema("+Contexts", persistence::CONTEXT_HEADER);
  contextsSchema.addUserColumn("+name", persistence::STRING);
  contextsSchema.addUserColumn("+receivesInput", persistence::BOOLEAN);
  contextsSchema.addUserColumn("+nowProcessing", persistence::FLOAT);
  contextTable = store->openTable<persistence::ContextHeader>(contextsSchema, {}, false);
}

void ContextPersistenceTables::writeGlobal(const char* key, ZavuvivivuType* type, CellValue value) {
  if (globalsTable == nullptr) return;
  persistence::TypedValuesImpl<8, 1> values(globalsTable->getSchema().userTypes());
  values.checkSize(2);
  // The type goes in first: the value column is declared ANY, and the next line asks for its kind
  // when storing the value.
  values.setValueType(0, type);
  values.setValue(1, values.kindOf(1), value);
  persistence::ContextStringHeader header(0, key);
  globalsTable->updateRow(header, std::move(values));
}

void ContextPersistenceTables::writeContextRow(uint64_t id, const std::string& name, bool receivesInput, double time) {
  if (contextTable == nullptr) return;
  persistence::TypedValuesImpl<8, 1> values(contextTable->getSchema().userTypes());
  values.checkSize(3);
  values.setValue(0, persistence::STRING, persistence::cellOfText(name.c_str()));
  CellValue flag;
  flag.u = receivesInput ? 1 : 0;
  values.setValue(1, persistence::BOOLEAN, flag);
  // This is the logical time that ContextRecoverer hands back to the context's rouser at a
  // restart.
  CellValue logical;
  logical.f = time;
  values.setValue(2, persistence::FLOAT, logical);
  persistence::ContextHeader header(id);
  contextTable->updateRow(header, std::move(values));
}

// Globals are recovered before contexts, so the stored ContextId is known when it is checked
// against the highest context id found. The result counts the rows of "+Globals" only, and is 0
// when the store is off.
uint64_t Context::recoverAll() {
  auto* store = persistence::PersistInterface::singleton;
  if (store == nullptr || !store->isEnabled()) return 0;
  ContextPersistenceTables::openGlobalsAndContexts();
  auto& globals = ContextPersistenceTables::globalsTable;
  std::vector<persistence::TypedValuesImpl<8, 3>> rows = globals->readAllRows();
  store->startRecoveryStep("Globals", rows.size());
  // Cleared before the rows are replayed, so that values kept by an earlier recovery do not mix
  // with these.
  RecoveredGlobals::clear();
  GlobalsRecoverer globalsRecoverer;
  for (const auto& row : rows) globals->recoverRow(globalsRecoverer, row);
  // Written only after the stored rows have been read and recovered, so the version check sees
  // what the store held and not the version of this engine.
  ContextPersistenceTables::writeGlobal("Version", ZavuvivivuType::stringType, persistence::cellOfText(engineVersion()));

  auto& contexts = ContextPersistenceTables::contextTable;
  std::vector<persistence::TypedValuesImpl<8, 3>> contextRows = contexts->readAllRows();
  store->startRecoveryStep("Contexts", contextRows.size());
  ContextRecoverer contextRecoverer;
  for (const auto& row : contextRows) contexts->recoverRow(contextRecoverer, row);
  RecoveredGlobals::refuseCounterNotAbove("ContextId", "context id", contextRecoverer.highest);
  CMIntegerIncrementCounter::recoverAll();

  if (Context* main = getMainContext()) {
    // Held until the end of the block, so the row and lastPersistedTime_ are updated under one
    // lock.
    AutoMutex held(&contextDictionaryMutex());
    ContextPersistenceTables::writeContextRow(main->getId(), main->getName(), main->receivesInput(),
                                              main->getRouser().getLogicalTime());
    main->lastPersistedTime_ = main->getRouser().getLogicalTime();
  }
  return rows.size();
}

}  // namespace com::veloq::zavuvivivu
