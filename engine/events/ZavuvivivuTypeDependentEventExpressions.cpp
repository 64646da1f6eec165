// Registration of compiled event expressions on their owner, with the
// persisted listener tables of persistent owners, the firing of a
// listener's action, the event types the owner's completed templates wait
// on, and the release of the node trees the owner's definitions own.
#include <exception>
#include <memory>
#include <string>

#include "events/EventExpressionNode.h"
#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/Context.h"
#include "execution/InterpreterServices.h"
#include "execution/MThread.h"
#include "persistence/ColumnRenamer.h"
#include "persistence/PersistInterface.h"
#include "platform/Platform.h"
#include "runtime/CategoryLogger.h"
#include "runtime/EngineLogger.h"
#include "runtime/ObjectHeader.h"
#include "runtime/Schema.h"
#include "runtime/ZavuvivivuException.h"
#include "types/CompilerException.h"
#include "types/Monitor.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuType.h"
#include "types/ZavuvivivuTypeDependent.h"
#include "vqtl/HashSetIterator.h"

namespace com::veloq::zavuvivivu {

using com::veloq::logging::LoggingService;
using persistence::ObjectHeader;
using persistence::PersistInterface;
using persistence::Schema;
using persistence::TypeDisc;

namespace {

// The kinds of a template field's value in the construction code's layout.
constexpr uint8_t kFirstValueKind = 1;
constexpr uint8_t kFirstRangeKind = 6;
constexpr uint8_t kFirstUnusedKind = 10;

// The kinds of a time-pattern part in the layout.
enum TimePatternKind : uint8_t {
  kDivisor = 0,
  kRangeAndDivisor = 1,
  kDivisorOnly = 2,
  kNoColumn = 3,
  kPattern = 4,
  kPatternString = 5,
};

bool isLocation(const ZavuvivivuType* type) { return type->getFullName() == "location"; }

// Builds the numbered value columns of a listeners table from the layout at
// the start of the construction code, recording the text and location
// positions in the definition.
class ListenerColumns {
 public:
  ListenerColumns(EventExpressionInfo& info, Schema& schema) : info_(info), schema_(schema) {}

  void addTemplateFields() {
    for (unsigned t = 0; t < info_.templateTypes.count(); ++t) {
      // Templates over `any` constrain the fields of the placeholder type
      // of any-event listeners (the type name and the values).
      ZavuvivivuEventType* type = info_.templateTypes[t];
      if (type == nullptr) type = static_cast<ZavuvivivuEventType*>(ZavuvivivuType::dummyAnyListenerType);
      const std::string& typeName = type->getFullName();
      for (unsigned f = 0; f < type->numMembers(); ++f) {
        ZavuvivivuMember* field = type->getMember(f);
        if (!type->isIndexable(field)) continue;
        const uint8_t kind = nextByte();
        if (kind < kFirstValueKind || kind >= kFirstUnusedKind) continue;
        if (kind >= kFirstRangeKind) {
          if (field->type == ZavuvivivuType::stringType) recordText(ZavuvivivuType::stringType);
          numbered(composeName(typeName.c_str(), field->name, n_), Schema::getType(field->type));
        }
        addValue(typeName, field);
      }
    }
  }

  void addTimers() {
    for (unsigned i = 0; i < info_.timerCount; ++i) numbered(composeName("timer", n_), persistence::FLOAT);
  }

  void addTimePatterns() {
    for (unsigned element = 0; element < 6 * info_.timePatternCount; ++element) {
      const uint8_t parts = nextByte();
      for (unsigned p = 0; p < parts; ++p) {
        switch (nextByte()) {
          case kDivisor:
          case kDivisorOnly:
            numbered(composeName("timePatternDivisor", n_), persistence::INTEGER);
            break;
          case kRangeAndDivisor:
            numbered(composeName("timePatternRange", n_), persistence::INTEGER);
            numbered(composeName("timePatternDivisor", n_), persistence::INTEGER);
            break;
          case kPattern:
            recordText(ZavuvivivuType::stringType);
            info_.timePatternColumns.add(n_);
            numbered(composeName("timePattern", n_), persistence::STRING);
            break;
          case kPatternString:
            recordText(ZavuvivivuType::stringType);
            numbered(composeName("timePatternString", n_), persistence::STRING);
            break;
          default:  // kNoColumn and unknown kinds
            break;
        }
      }
    }
  }

 private:
  // One value of a field: four Float columns on one number for a location,
  // the field's own kind for a primitive, else its text.
  void addValue(const std::string& typeName, ZavuvivivuMember* field) {
    const char* name = typeName.c_str();
    if (isLocation(field->type)) {
      info_.locationColumns.add(n_);
      for (const char* corner : {"x1", "y1", "x2", "y2"}) {
        schema_.addUserColumn(composeName(name, field->name, corner, n_), persistence::FLOAT);
      }
      ++n_;
    } else if (field->type->isPrimitive) {
      numbered(composeName(name, field->name, n_), Schema::getType(field->type));
    } else {
      recordText(field->type);
      numbered(composeName(name, field->name, n_), persistence::STRING);
    }
  }

  void numbered(const std::string& column, TypeDisc kind) {
    schema_.addUserColumn(column, kind);
    ++n_;
  }

  void recordText(ZavuvivivuType* type) {
    info_.stringColumns.add(n_);
    info_.stringColumnTypes.add(type);
  }

  // The next layout byte; a layout shorter than the expression says is a
  // compiler fault, refused rather than read past the code.
  uint8_t nextByte() {
    const ZavuvivivuAction* code = info_.expressionAction;
    if (code == nullptr || position_ >= code->code.count()) {
      throw CompilerException(static_cast<int>(info_.line),
                              "Event expression " + info_.name + ": value layout shorter than the expression",
                              "OtherInternalException");
    }
    return code->code[position_++];
  }

  EventExpressionInfo& info_;
  Schema& schema_;
  unsigned n_ = 0;
  unsigned long position_ = 0;
};

// Whether tables are opened for recovery rather than for a running store.
bool openingForRecovery() {
  const int state = PersistInterface::singleton->getState();
  return state == PersistInterface::RECOVERING || state == PersistInterface::FINISHING_RECOVERY ||
         state == PersistInterface::QUIESCING;
}

Schema listenersSchema(const std::string& tableName, EventExpressionInfo& info) {
  Schema schema(tableName, persistence::OBJECT_HEADER);
  schema.addUserColumn("+expressionId", persistence::INTEGER);
  if (info.isStreamListener) {
    schema.addUserColumn("+flowId", persistence::INTEGER);
  } else if (info.target.action != nullptr) {
    const vqtl::BitSet used = info.target.action->getUsedLocals();
    for (unsigned i = 0; i < info.target.params.count(); ++i) {
      ZavuvivivuMember* param = info.target.params[i];
      if (i < used.size() && used.get(i)) schema.addUserColumn(param->name, param->type);
    }
  }
  ListenerColumns columns(info, schema);
  columns.addTemplateFields();
  columns.addTimers();
  columns.addTimePatterns();
  return schema;
}

// The argument array of one firing: on the stack for the usual parameter
// counts. Only the first count values are ever read, and the constructor
// writes each of them: the rest of the stack array is left as it is rather
// than cleared on every firing.
class Arguments {
 public:
  Arguments(unsigned count, const ZavuvivivuValue* captured) {
    if (count > kInline) {
      heap_.reset(new ZavuvivivuValue[count]);
      values_ = heap_.get();
    }
    for (unsigned i = 0; i < count; ++i) values_[i] = captured == nullptr ? ZavuvivivuValue() : captured[i];
  }
  ZavuvivivuValue* data() { return values_; }

 private:
  static constexpr unsigned kInline = 16;
  union Inline {
    Inline() {}
    ZavuvivivuValue values[kInline];
  } inline_;
  std::unique_ptr<ZavuvivivuValue[]> heap_;
  ZavuvivivuValue* values_ = inline_.values;
};

// Hands each matched event to its parameter or monitor variable; positions
// without a target (kNoSlot, or a slot beyond the parameters or variables)
// keep their events.
void coassign(const ActionTarget& target, MThread* mthread, vqtl::Vector<ZavuvivivuEvent*>& events,
              ZavuvivivuValue* arguments) {
  const unsigned paramCount = static_cast<unsigned>(target.params.count());
  const bool debug = engineLogEnabled(LoggingService::DEBUG);
  for (unsigned i = 0; i < events.count(); ++i) {
    ZavuvivivuEvent* event = events[i];
    if (debug) {
      engineLog(LoggingService::DEBUG, "ZavuvivivuTypeDependent::trigger coassigning event %p",
                static_cast<void*>(event));
    }
    if (event == nullptr || i >= target.coassignSlots.count()) continue;
    const unsigned slot = target.coassignSlots[i];
    const bool toParam = target.coassignToParam[i];
    // Monitor variables are the fields of the instance's top-level object
    // (what GLOAD and GSTORE reach), not its roots.
    ZavuvivivuEvent* top = toParam ? nullptr : mthread->getTopLevelObject();
    if (slot == ActionTarget::kNoSlot || slot >= (toParam ? paramCount : (top != nullptr ? top->numFields() : 0))) {
      continue;
    }
    const ZavuvivivuValue value = ZavuvivivuValue::fromObject(event);
    if (toParam) {
      arguments[slot] = value;
    } else {
      top->slot(slot) = value;
      if (mthread->isPersistent()) mthread->containerNowDirty();
    }
    events[i] = nullptr;
  }
}

// The application-log line of a listener that fires: the instance and where
// its action is.
void logTriggered(MThread* mthread, const ZavuvivivuAction* action, ZavuvivivuTypeDependent* fallbackOwner,
                  Context& context) {
  if (!InterpreterServices::applicationLogEnabled()) return;
  Monitor* monitor = mthread->getMonitor();
  const std::string name = monitor != nullptr ? monitor->getFullName() : std::string();
  ZavuvivivuTypeDependent* owner = action->getOwner() != nullptr ? action->getOwner() : fallbackOwner;
  const std::string where = owner->getFilenameOrName();
  InterpreterServices::applicationLogMessage(applicationEventsLogger(), nullptr, nullptr,
                                     nullptr, &context, "%s [%lu] triggered %s:%u", name.c_str(),
                                     mthread->getId(), where.c_str(), action->firstLine);
}

}  // namespace

unsigned ZavuvivivuTypeDependent::addEventExpression(EventExpressionInfo& info) {
  info.init();
  PersistInterface* store = PersistInterface::singleton;
  if (store != nullptr && store->isEnabled() && isPersistent()) {
    const std::string prefix = getFullName() + info.name;
    const bool option = openingForRecovery();

    persistence::ColumnRenamer listenerRenamer("expressionId", persistence::REFERENCE, "+expressionId",
                                               persistence::REFERENCE);
    auto listeners = store->openTable<ObjectHeader>(listenersSchema(prefix + ":Listeners", info),
                                                    {&listenerRenamer}, option);

    Schema subSchema(prefix + ":SubListeners", persistence::OBJECT_HEADER);
    subSchema.addUserColumn("+Listener", persistence::REFERENCE);
    if (info.root != nullptr) info.root->populateSubListenerSchema(subSchema, info);
    persistence::ColumnRenamer subRenamer("Listener", persistence::REFERENCE, "+Listener", persistence::REFERENCE);
    auto subListeners = store->openTable<ObjectHeader>(subSchema, {&subRenamer}, option);

    info.listenersTable = std::move(listeners);
    info.subListenersTable = std::move(subListeners);
  }
  std::vector<EventExpressionInfo>& expressions = seldom().eventExpressions;
  expressions.push_back(info);
  return static_cast<unsigned>(expressions.size() - 1);
}

ZavuvivivuTypeDependent::TriggerResult ZavuvivivuTypeDependent::trigger(unsigned index, MThread* mthread,
                                                                       vqtl::Vector<ZavuvivivuEvent*>& events,
                                                                       ZavuvivivuValue* captured,
                                                                       Context& context) {
  if (engineLogEnabled(LoggingService::DEBUG)) {
    engineLog(LoggingService::DEBUG, "ZavuvivivuTypeDependent::trigger(%p,%u,%p)", static_cast<void*>(this), index,
              static_cast<void*>(mthread));
  }
  const ActionTarget& target = getEventExpressionInfo(index).target;
  // A stream's event expression names no action: what it matches belongs to
  // the stream, and no query runtime takes it yet, so nothing runs.
  if (target.action == nullptr) return true;
  Arguments arguments(static_cast<unsigned>(target.params.count()), captured);
  try {
    coassign(target, mthread, events, arguments.data());
    logTriggered(mthread, target.action, this, context);
    return mthread->run(target.action, arguments.data(), false);
  } catch (const std::exception& e) {
    engineLog(LoggingService::ERROR, "Caught exception %s in ZavuvivivuTypeDependent::trigger()", e.what());
  } catch (...) {
    engineLog(LoggingService::ERROR, "Caught unknown exception in ZavuvivivuTypeDependent::trigger()");
  }
  // The monitor instance's state is unknown after a failure outside ROZ
  // code: end the process, and say that it failed.
  Platform::immediateExit(1);
}

// --- completed-event templates ---

void ZavuvivivuTypeDependent::addCompletedEventTemplate(ZavuvivivuEventType* eventType) {
  if (seldom().completedEventTypes.add(eventType)) eventType->addPotentialCompletedEventTemplate();
}

void ZavuvivivuTypeDependent::addCompletedAnyEventTemplate() {
  completedAnyListeners_.fetch_add(1);
  ZavuvivivuType::totalCompletedAnyListeners.fetch_add(1);
}

void ZavuvivivuTypeDependent::deregisterCompletedTypes() {
  Seldom* parts = seldomMade();
  if (parts == nullptr || parts->completedEventTypes.size() == 0) return;
  auto* it = new vqtl::HashSetIterator<ZavuvivivuEventType*>(parts->completedEventTypes);
  for (bool end = it->item() == nullptr; !end; end = it->next()) (*it->item())->removePotentialCompletedEventTemplate();
  delete it;
}

void ZavuvivivuTypeDependent::deleteEventExpressionRoots() {
  for (unsigned i = 0; i < numEventExpressions(); ++i) {
    if (getEventExpressionInfo(i).ownsRoot) delete getEventExpressionInfo(i).root;
  }
}

}  // namespace com::veloq::zavuvivivu
