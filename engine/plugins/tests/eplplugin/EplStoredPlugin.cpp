// A C++ ROZ plug-in built on epl_plugin.h that keeps its chunks across a
// restart of a persistent engine, for the plug-in host's restart test. Its
// chunks (a stored number each) are persistent chunks whose id is the one
// the plug-in gives them (the chunk-id callback); the engine's snapshots
// write each changed chunk as a row of the plug-in's table "storedNumbers"
// (the number, its text, its half, whether it is even) and remove the rows
// of deleted chunks. After a restart the plug-in reads its rows back while
// the engine recovers and hands each chunk back under its id, so that the
// chunk values of the recovered monitors find them.
#include <cstdio>
#include <string>

#include "connectivity/get.h"
#include "eplplugin/epl_plugin.h"

namespace epl = com::veloq::epl10_11_1;
namespace cx = com::tarnwell::connectivity10_11_1;
using epl::custom_t;
using epl::data_t;
using epl::list_t;

namespace {

struct Stored : epl::PersistentChunk<Stored> {
  Stored(const epl::PersistentZavuvivivuInterface& host, long value) : PersistentChunk(host), value(value) {}
  Stored(const epl::PersistentZavuvivivuInterface& host, uint64_t id, long value)
      : PersistentChunk(host, id), value(value) {}
  long value;
};

using Table = epl::PersistentZavuvivivuInterface::PersistentTable;

class Callbacks : public epl::PersistentCallbacks<Callbacks, Stored> {
 public:
  explicit Callbacks(Table table) : table_(table) {}
  uint64_t getChunkObjectID(const custom_t<Stored>& chunk) const override { return chunk->getObjectID(); }
  void persistState(Stored** changed, Stored** changedEnd, uint64_t* deleted, uint64_t* deletedEnd) override {
    for (; changed != changedEnd; ++changed) {
      const long value = (*changed)->value;
      list_t row;
      row.push_back(data_t(value));
      row.push_back(data_t(("n" + std::to_string(value)).c_str()));
      row.push_back(data_t(static_cast<double>(value) / 2));
      row.push_back(data_t(value % 2 == 0));
      table_.updateRow((*changed)->getObjectID(), std::move(row));
    }
    for (; deleted != deletedEnd; ++deleted) table_.removeRow(*deleted);
  }

 private:
  Table table_;
};

}  // namespace

class EplStoredPlugin : public epl::EPLPlugin<EplStoredPlugin> {
 public:
  EplStoredPlugin() : EPLPlugin("EplStoredPlugin") {
    if (!zavuvivivu.isPersistentZavuvivivu()) return;
    list_t names, types;
    for (const char* name : {"value", "text", "half", "even"}) names.push_back(data_t(name));
    for (const char* type : {"Integer", "String", "Float", "Boolean"}) types.push_back(data_t(type));
    Table table = zavuvivivu.openTable("storedNumbers", std::move(names), std::move(types));
    zavuvivivu.registerPersistentCallbacks(new Callbacks(table));
    // After a restart: each row's chunk goes back to the engine under its id.
    auto recover = [this](uint64_t id, const list_t& row) {
      const long value = cx::get<long>(row[0]);
      recovered_ += std::to_string(value) + " " + cx::get<std::string>(row[1]) + " " +
                    std::to_string(cx::get<double>(row[2])) + " " + (cx::get<bool>(row[3]) ? "even" : "odd") + ";";
      new Stored(zavuvivivu, id, value);  // owned by the engine's holder from here
      return true;
    };
    table.visitAllRows(recover);
  }

  custom_t<Stored> store(long value) { return custom_t<Stored>(new Stored(zavuvivivu, value)); }
  long valueOf(const custom_t<Stored>& chunk) { return chunk.get() == nullptr ? -1 : chunk->value; }
  // The rows read back at the start, "value text half even|odd;" each.
  std::string recoveredRows() { return recovered_; }

  static void initialize(epl::MethodData<EplStoredPlugin>& methods) {
    methods.add<&EplStoredPlugin::store>("store");
    methods.add<&EplStoredPlugin::valueOf>("valueOf", "action<chunk> returns integer", false);
    methods.add<&EplStoredPlugin::recoveredRows>("recoveredRows");
  }

 private:
  std::string recovered_;
};

VQ_DECLARE_EPL_PLUGIN(EplStoredPlugin)
