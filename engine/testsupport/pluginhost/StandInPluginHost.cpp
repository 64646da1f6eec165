/*
 * Plays the engine's side of the plug-in interface from plain containers that a test can fill and
 * inspect. An overridden host call records itself, passes maybeFail() and then acts, so a forced
 * failure is still recorded but changes no host state. Handlers stay in their containers until
 * they are removed or the host is destroyed, when their release functions run. Tables work in one
 * of two modes, chosen by keepTables: separate tables by name with typed values, or a single set
 * of rows kept as strings. deliver() goes the other way and calls a registered event handler.
 */
#include "StandInPluginHost.h"

#include <stdexcept>

#include "connectivity/Data_tToString.h"
#include "connectivity/get.h"
#include "core/ZavuvivivuInterface.h"

namespace com::veloq::zavuvivivu::testsupport {

namespace cx = com::tarnwell::connectivity10_11_1;

namespace {
std::string shown(const char* text) { return text != nullptr ? text : "(null)"; }
}  // namespace

StandInPluginHost::StandInPluginHost()
    : ZavuvivivuEPLPlugin(com::veloq::logging::CustomLogger("veloq.plugin.standin", nullptr, "")) {}

StandInPluginHost::~StandInPluginHost() {
  // As the engine's binding does when the plug-in is unloaded.
  for (auto& [data, handler] : eventHandlers) handler.release(data);
  for (auto& h : threadHandlers)
    if (h.release != nullptr) h.release(h.data);
  for (auto& h : flushHandlers)
    if (h.release != nullptr) h.release(h.data);
  for (auto& h : persistenceHandlers)
    if (h.release != nullptr) h.release(h.data);
}

void StandInPluginHost::record(std::string line) {
  // Tested before the lock, so a quiet host neither stores lines nor makes threads wait for each
  // other here.
  if (quiet) return;
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back(std::move(line));
}

void StandInPluginHost::maybeFail() {
  // Works without failAll and comes before it: with both set the int is thrown.
  if (throwNonStandard) throw 42;
  if (failAll) throw std::runtime_error("host failure");
}

std::vector<std::string> StandInPluginHost::calls() {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

std::vector<std::string> StandInPluginHost::sentTexts() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> texts;
  for (const data_t& event : sentEvents) {
    trw_data_tag kind = event.type();
    // Events sent as maps are passed over, so the result can be shorter than sentEvents.
    if (kind == trw_string || kind == trw_borrowed_string) texts.emplace_back(event.raw().payload.string);
  }
  return texts;
}

void StandInPluginHost::clearCalls() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
}

// Returns whether the event was accepted. A string is copied and stays with the caller, a map is
// moved out of value, and any other kind is refused and left untouched.
bool StandInPluginHost::take(const char* typeName, data_t& value) {
  switch (value.type()) {
    case trw_string:
    case trw_borrowed_string: {
      // Event text names its own type; the value stays the caller's.
      if (quiet) return true;
      std::lock_guard<std::mutex> lock(mutex_);
      sentEvents.push_back(value.copy());
      return true;
    }
    case trw_map:
      if (quiet) {
        // Moving into a local destroys the map at once, so the caller finds its value consumed in
        // quiet mode just as when the event is kept.
        data_t consumed(std::move(value));
      } else {
        std::lock_guard<std::mutex> lock(mutex_);
        sentEvents.push_back(std::move(value));
      }
      return true;
    default:
      // record() takes mutex_ itself, so this branch must not hold it.
      record(std::string("WARN Failed to parse event due to the error: Invalid type passed to sendEvents. Must be "
                         "string or map not ") +
             data_t::type_names[value.type()]);
      return false;
  }
}

bool StandInPluginHost::sendPluginEvent(const char* typeName, data_t&& value, const char* channel) {
  if (!quiet) record("sendPluginEvent " + shown(typeName) + " channel=" + shown(channel));
  maybeFail();
  // An event for a null channel or one without subscribers is dropped, which counts as success.
  // The value is not moved from, so it remains the caller's.
  if (channel == nullptr || subscribedChannels.count(channel) == 0) return true;
  return take(typeName, value);
}

bool StandInPluginHost::sendPluginEvent(const char* typeName, data_t&& value, unsigned long contextId) {
  if (!quiet) record("sendPluginEvent " + shown(typeName) + " context=" + std::to_string(contextId));
  maybeFail();
  // Unlike a channel nobody listens to, an unknown context is an error: it leaves a warning and
  // yields false.
  if (contexts.count(contextId) == 0) {
    record("WARN Failed to parse event due to the error: Trying to send to invalid context");
    return false;
  }
  return take(typeName, value);
}

void StandInPluginHost::pluginMethodBlocking() {
  record("pluginMethodBlocking");
  maybeFail();
}

bool StandInPluginHost::registerPluginEventHandler(PluginEventHandler&& handler) {
  std::string channels;
  // Each name gets a semicolon after it, so channels a and b are recorded as "a;b;".
  for (const auto& c : handler.channels) channels += c + ";";
  record("registerPluginEventHandler format=" + std::to_string(handler.format) + " channels=" + channels +
         " mayBlock=" + (handler.mayBlock ? "true" : "false") + " receiverLabel=" + handler.receiver.label());
  maybeFail();
  // The data pointer identifies the handler. A second registration with the same pointer yields
  // false and leaves the first in place.
  return eventHandlers.emplace(handler.data, handler).second;
}

// Holds at most one handler of a kind. A second one is refused, and its data is released at once
// because the destructor will not see it.
template <typename Record>
static bool keepOne(std::vector<Record>& records, Record&& record) {
  if (!records.empty()) {
    if (record.release != nullptr) record.release(record.data);
    return false;
  }
  records.push_back(record);
  return true;
}

bool StandInPluginHost::registerPluginThreadHandler(PluginHandler&& handler) {
  record("registerPluginThreadHandler");
  maybeFail();
  return keepOne(threadHandlers, std::move(handler));
}

bool StandInPluginHost::registerPluginFlushHandler(PluginFlushHandler&& handler) {
  record("registerPluginFlushHandler");
  maybeFail();
  return keepOne(flushHandlers, std::move(handler));
}

bool StandInPluginHost::registerPluginPersistenceHandler(PluginPersistenceHandler&& handler) {
  record("registerPluginPersistenceHandler");
  maybeFail();
  return keepOne(persistenceHandlers, std::move(handler));
}

uint64_t StandInPluginHost::getContextId() {
  record("getContextId");
  maybeFail();
  return contextId;
}

bool StandInPluginHost::removeEventHandlerChannel(void* data, const char* channel) {
  record("removeEventHandlerChannel " + shown(channel));
  maybeFail();
  auto found = eventHandlers.find(data);
  // True means that no handler is left for data, which also covers one that was never registered.
  if (found == eventHandlers.end()) return true;
  std::erase(found->second.channels, channel);
  // With channels a and b, removing a returns false and keeps the handler; removing b then returns
  // true and releases it.
  if (!found->second.channels.empty()) return false;
  // Release comes before erase, since the function pointer is stored in the entry being erased.
  found->second.release(data);
  eventHandlers.erase(found);
  return true;
}

void StandInPluginHost::removeEventHandler(void* data) {
  record("removeEventHandler");
  maybeFail();
  auto found = eventHandlers.find(data);
  if (found == eventHandlers.end()) return;
  found->second.release(data);
  eventHandlers.erase(found);
}

void StandInPluginHost::addEventHandlerChannel(void* data, const char* channel) {
  record("addEventHandlerChannel " + shown(channel));
  maybeFail();
  auto found = eventHandlers.find(data);
  // An unknown handler is an error here, whereas the two removal calls accept it quietly.
  if (found == eventHandlers.end()) throw std::runtime_error("No such handler found");
  found->second.channels.emplace_back(channel);
}

ZavuvivivuImplementation* StandInPluginHost::getZavuvivivuInternal() {
  record("getZavuvivivuInternal");
  maybeFail();
  // With no engine set, the host's own address serves as a handle that is not null.
  return reinterpret_cast<ZavuvivivuImplementation*>(internal != nullptr ? internal : this);
}

epl10_11_1::ZavuvivivuServices* StandInPluginHost::getZavuvivivuServices() {
  record("getZavuvivivuServices");
  maybeFail();
  if (internal == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  // The services are built on first use and kept while internal stays the same. Setting another
  // engine replaces them, which ends the life of the object behind pointers handed out earlier.
  if (servedEngine_ != internal) {
    services_ = std::make_unique<EngineServices>(*static_cast<ZavuvivivuInterface*>(internal));
    servedEngine_ = internal;
  }
  return services_.get();
}

MThreadView* StandInPluginHost::getCurrentMThread() {
  record("getCurrentMThread");
  maybeFail();
  return currentMThread;
}

bool StandInPluginHost::isZavuvivivuPersistent() {
  record("isZavuvivivuPersistent");
  maybeFail();
  return persistent;
}

uint64_t StandInPluginHost::getUniqueID() {
  record("getUniqueID");
  maybeFail();
  return nextId_++;
}

StandInPluginHost::Table* StandInPluginHost::openTable(const std::string& name, const list_t& columnNames,
                                                       const list_t& columnTypes) {
  record("openTable " + name + " " + cx::Data_tToString()(columnNames) + " " + cx::Data_tToString()(columnTypes));
  maybeFail();
  if (!persistent) return nullptr;
  // The map entry's address is the table handle: nodes never move.
  if (keepTables) return reinterpret_cast<Table*>(&*tables.try_emplace(name).first);
  // In this mode all names share one handle and one set of rows, and the column types of the
  // latest opening apply to later updates.
  columnTypes_.clear();
  for (const data_t& type : columnTypes) columnTypes_.push_back(cx::get<std::string>(type));
  return reinterpret_cast<Table*>(&tableObject_);
}

void StandInPluginHost::visitAllTableRows(Table* table, const void* data, vq_row_visitor_t visitor) {
  record("visitAllTableRows");
  maybeFail();
  if (keepTables) {
    for (const auto& [id, values] : keptRows(table)) {
      // The visitor gets a copy that lives for one turn, so it must copy what it wants to keep. It
      // must not remove the row being visited, because the loop still stands on that entry.
      list_t row = values.copy();
      visitor(data, id, row.raw());
    }
    return;
  }
  for (const auto& [id, values] : rows) {
    list_t row;
    // Rows in this mode hold text, so an integer column stored as 7 comes back as the string "7".
    for (const std::string& v : values) row.emplace_back(v);
    visitor(data, id, row.raw());
  }
}

void StandInPluginHost::removeTableRow(Table* table, unsigned long rowId) {
  record("removeTableRow " + std::to_string(rowId));
  maybeFail();
  if (keepTables) {
    keptRows(table).erase(rowId);
    return;
  }
  rows.erase(rowId);
}

void StandInPluginHost::updateTableRow(Table* table, unsigned long rowId, const list_t& values) {
  record("updateTableRow " + std::to_string(rowId) + " " + cx::Data_tToString()(values));
  maybeFail();
  if (keepTables) {
    keptRows(table)[rowId] = values.copy();
    return;
  }
  std::vector<std::string> row;
  // Too few values are refused before any is read; values beyond the last column are ignored.
  if (values.size() < columnTypes_.size()) throw std::runtime_error("Fewer values than columns");
  for (size_t i = 0; i < columnTypes_.size(); ++i) {
    const std::string& type = columnTypes_[i];
    // Typed access with the column's kind, as the engine reads a row.
    if (type == "Integer") {
      row.push_back(std::to_string(cx::get<long>(values[i])));
    } else if (type == "String") {
      row.push_back(cx::get<std::string>(values[i]));
    } else {
      row.push_back(values[i].apply_visitor(cx::Data_tToString()));
    }
  }
  // Stored only after each column is converted, so an exception on the way leaves the old row as
  // it was.
  rows[rowId] = row;
}

std::map<unsigned long, StandInPluginHost::list_t>& StandInPluginHost::keptRows(Table* table) {
  // Reverses the cast in openTable. The handle must come from a call made with keepTables set, so
  // the setting must not change while a table is in use.
  return reinterpret_cast<std::pair<const std::string, std::map<unsigned long, list_t>>*>(table)->second;
}

void StandInPluginHost::chunkDirty(void* chunk) {
  record("chunkDirty");
  maybeFail();
}

void StandInPluginHost::chunkDeleted(unsigned long chunkId, void* chunk) {
  record("chunkDeleted " + std::to_string(chunkId));
  maybeFail();
}

void StandInPluginHost::chunkCreated(unsigned long chunkId, void* chunk) {
  record("chunkCreated " + std::to_string(chunkId));
  maybeFail();
}

void StandInPluginHost::chunkRecovered(unsigned long chunkId, custom_t<int>&& holder) {
  record("chunkRecovered " + std::to_string(chunkId));
  maybeFail();
  // Outside recovery the call is just recorded, and holder stays with the caller.
  if (!recovering) return;
  // Checked before the move, so a repeated id throws with both the first holder and the new one
  // intact.
  if (recoveredChunks.count(chunkId) != 0) throw std::runtime_error("Already recovered a chunk with this object ID");
  recoveredChunks.emplace(chunkId, std::move(holder));
}

bool StandInPluginHost::deliver(void* data, const char* typeName, data_t&& value, const char* channel) {
  auto found = eventHandlers.find(data);
  if (found == eventHandlers.end()) return false;
  // The value is released only once a handler is found. A false result can therefore mean an
  // unknown handler or the handler's own answer.
  return found->second.handler(data, typeName, value.release(), channel);
}

}  // namespace com::veloq::zavuvivivu::testsupport
