// The contexts' engine-wide globals: Context::doPersist, Context::recoverAll
// and Context::GlobalsRecoverer.
#include <memory>
#include <string>
#include <vector>

#include "execution/Context.h"
#include "persistence/PersistInterface.h"
#include "runtime/ContextStringHeader.h"
#include "runtime/Schema.h"
#include "runtime/Table.h"
#include "types/CMIntegerMethods.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

namespace {

using GlobalsTable = persistence::Table<persistence::ContextStringHeader>;

constexpr const char* kIntegerUnique = "IntegerUnique";

// "+Globals" once opened, and the value of "IntegerUnique" last written or
// recovered. Used by the store's writer thread and the recovering thread,
// which never run at once.
std::shared_ptr<GlobalsTable> globalsTable;
uint64_t prevIntegerUnique = 0;

// Queues the row of an integer global.
void persistInteger(const char* name, int64_t value) {
  // Slot 0 holds the type and slot 1 the value, in the column order recoverAll declares; recover
  // reads slot 1 back.
  persistence::TypedValuesImpl<8, 1> values(globalsTable->getSchema().userTypes());
  values.checkSize(2);
  values.setValueType(0, ZavuvivivuType::integerType);
  values.setValue(1, persistence::INTEGER, persistence::cellOf(value));
  persistence::ContextStringHeader header(0, name);
  globalsTable->updateRow(header, std::move(values));
}

}  // namespace

// recoverAll passes this to recoverRow for each row it read. A row under another name, or whose
// value is not an INTEGER, changes nothing.
class Context::GlobalsRecoverer {
 public:
  void recover(const persistence::ContextStringHeader& header, persistence::TypedValuesImpl<8, 1>&& values,
               GlobalsTable&) {
    if (header.name == nullptr || values.size() < 2) return;
    if (std::string(header.name) == kIntegerUnique && values.kindOf(1) == persistence::INTEGER) {
      // Remembering the recovered number keeps doPersist from writing it straight back: with 41
      // recovered and the generator still at 41 no row is queued, at 42 one is.
      prevIntegerUnique = values[1].u;
      CMIntegerGetUnique::set(prevIntegerUnique);
    }
  }
};

// Until recoverAll has opened the table the integer is skipped, while the increment counters are
// asked to persist either way.
void Context::doPersist() {
  // Read once, so that the number written and the number remembered are the same even if the
  // generator moves on in between.
  uint64_t unique = CMIntegerGetUnique::get();
  if (globalsTable != nullptr && unique != prevIntegerUnique) {
    persistInteger(kIntegerUnique, static_cast<int64_t>(unique));
    prevIntegerUnique = unique;
  }
  CMIntegerIncrementCounter::doPersist();
}

uint64_t Context::recoverAll() {
  auto* store = persistence::PersistInterface::singleton;
  persistence::Schema schema("+Globals", persistence::CONTEXT_STRING_HEADER);
  schema.addUserColumn("+valueType", persistence::TYPE);
  schema.addUserColumn("+value", persistence::ANY);
  globalsTable = store->openTable<persistence::ContextStringHeader>(schema, {}, true);
  std::vector<persistence::TypedValuesImpl<8, 3>> rows = globalsTable->readAllRows();
  store->startRecoveryStep("Globals", rows.size());
  GlobalsRecoverer recoverer;
  for (const auto& row : rows) globalsTable->recoverRow(recoverer, row);
  CMIntegerIncrementCounter::recoverAll();
  // Counts the rows of "+Globals" alone, including those the recoverer passed over; what the
  // increment counters recovered is not added.
  return rows.size();
}

}  // namespace com::veloq::zavuvivivu
