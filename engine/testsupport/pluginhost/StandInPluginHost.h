// StandInPluginHost: an ROZ plug-in host binding for tests of the ROZ
// plug-in C interface (vq_plugin.h), until the engine's own exists. It
// records each call as one line of text, keeps what a host would keep
// (events that it took over, registration records, recovered chunk
// holders) and behaves as the engine does where ownership is at stake:
// sending to an unsubscribed channel leaves the value alone, a map value is
// taken over, any other kind is refused; second thread-ended, flush and
// persistence records have their release function called.
//
// Thread safety: calls may come from any thread; the record has its own
// lock. Settings are made before the calls they affect.
#ifndef VQENGINE_TESTSUPPORT_PLUGINHOST_STANDINPLUGINHOST_H
#define VQENGINE_TESTSUPPORT_PLUGINHOST_STANDINPLUGINHOST_H

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "connectivity/PluginHostClasses.h"
#include "plugins/EngineServices.h"

namespace com::veloq::zavuvivivu::testsupport {

class StandInMThread : public MThreadView {
 public:
  explicit StandInMThread(bool persistent) : persistent_(persistent) {}
  bool isPersistent() const override { return persistent_; }

 private:
  bool persistent_;
};

class StandInPluginHost : public ZavuvivivuEPLPlugin {
 public:
  StandInPluginHost();
  ~StandInPluginHost() override;

  void persist() override { record("persist"); }
  bool sendPluginEvent(const char* typeName, data_t&& value, const char* channel) override;
  bool sendPluginEvent(const char* typeName, data_t&& value, unsigned long contextId) override;
  void pluginMethodBlocking() override;
  bool registerPluginEventHandler(PluginEventHandler&& handler) override;
  bool registerPluginThreadHandler(PluginHandler&& handler) override;
  bool registerPluginFlushHandler(PluginFlushHandler&& handler) override;
  bool registerPluginPersistenceHandler(PluginPersistenceHandler&& handler) override;
  uint64_t getContextId() override;
  bool removeEventHandlerChannel(void* data, const char* channel) override;
  void removeEventHandler(void* data) override;
  void addEventHandlerChannel(void* data, const char* channel) override;
  ZavuvivivuImplementation* getZavuvivivuInternal() override;
  MThreadView* getCurrentMThread() override;
  bool isZavuvivivuPersistent() override;
  uint64_t getUniqueID() override;
  Table* openTable(const std::string& name, const list_t& columnNames, const list_t& columnTypes) override;
  void visitAllTableRows(Table* table, const void* data, vq_row_visitor_t visitor) override;
  void removeTableRow(Table* table, unsigned long rowId) override;
  void updateTableRow(Table* table, unsigned long rowId, const list_t& values) override;
  void chunkDirty(void* chunk) override;
  void chunkDeleted(unsigned long chunkId, void* chunk) override;
  void chunkCreated(unsigned long chunkId, void* chunk) override;
  void chunkRecovered(unsigned long chunkId, custom_t<int>&& holder) override;
  // The engine's services over internal; null while internal is unset.
  epl10_11_1::ZavuvivivuServices* getZavuvivivuServices() override;

  // Delivers value to the event handler registered under data, as the
  // host's receiver would: the handler takes the value over.
  bool deliver(void* data, const char* typeName, data_t&& value, const char* channel);

  std::vector<std::string> calls();
  // The texts of the event texts taken over so far, in order; safe while
  // other threads send.
  std::vector<std::string> sentTexts();
  void clearCalls();

  // Settings.
  std::set<std::string> subscribedChannels;  // channels with a subscriber
  std::set<unsigned long> contexts;          // existing context ids
  bool failAll = false;                      // every operation throws std::runtime_error("host failure")
  bool throwNonStandard = false;             // ... an int instead
  bool persistent = false;                   // the engine persists state
  bool recovering = false;                   // the engine is recovering persisted state
  // Nothing is recorded and events taken over are dropped at once, as the
  // engine consumes them (for benchmarks); contexts are still checked.
  bool quiet = false;
  MThreadView* currentMThread = nullptr;
  uint64_t contextId = 0;
  // What getZavuvivivuInternal answers when set (an engine interface
  // object); the host itself otherwise.
  void* internal = nullptr;
  // Each opened table keeps its own rows as the values given, and visits
  // hand them back typed, as the engine's tables do (tables below); rows
  // is then not written.
  bool keepTables = false;

  // What the host kept.
  std::vector<data_t> sentEvents;  // the events built, as the values they came from
  std::map<void*, PluginEventHandler> eventHandlers;
  std::vector<PluginHandler> threadHandlers;
  std::vector<PluginFlushHandler> flushHandlers;
  std::vector<PluginPersistenceHandler> persistenceHandlers;
  std::map<unsigned long, custom_t<int>> recoveredChunks;
  std::map<unsigned long, std::vector<std::string>> rows;  // row id to the values' text forms
  std::map<std::string, std::map<unsigned long, list_t>> tables;  // with keepTables: table name to its rows

 private:
  void record(std::string line);
  void maybeFail();
  // The rows of a table of tables.
  static std::map<unsigned long, list_t>& keptRows(Table* table);
  bool take(const char* typeName, data_t& value);

  std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<std::string> columnTypes_;
  uint64_t nextId_ = 1000;
  int tableObject_ = 0;  // its address is the table handle
  std::unique_ptr<EngineServices> services_;  // over servedEngine_; both under mutex_
  void* servedEngine_ = nullptr;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
