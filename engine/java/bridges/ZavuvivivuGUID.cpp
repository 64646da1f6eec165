#include "java/bridges/ZavuvivivuGUID.h"

#include <netdb.h>

#include <ctime>
#include <vector>

#include "core/ZavuvivivuImplementation.h"
#include "logging/CustomLogger.h"
#include "persistence/PersistInterface.h"
#include "platform/Platform.h"
#include "runtime/CategoryLogger.h"
#include "runtime/Schema.h"
#include "threads/AutoMutex.h"
#include "vqcommon/vq_sysinfo.h"

namespace com::veloq::zavuvivivu::jtransport {

using namespace persistence;

namespace {

bool storeEnabled() { return PersistInterface::singleton != nullptr && PersistInterface::singleton->isEnabled(); }

// Takes the GUID of each row; the table holds one.
class GUIDRecoverer {
 public:
  void recover(const IndependentObjectHeader&, const TypedValuesImpl<8, 1>& cells, const Table<IndependentObjectHeader>&) {
    if (cells.size() > 0 && cells[0].s != nullptr) ZavuvivivuGUID::GUID = cells[0].s;
  }
};

}  // namespace

std::string ZavuvivivuGUID::GUID;
std::shared_ptr<ZavuvivivuGUID::Callback> ZavuvivivuGUID::persistenceCallback;
bool ZavuvivivuGUID::isShutDown = false;
Mutex ZavuvivivuGUID::shutdownMutex("ZavuvivivuGUID::shutdownMutex");
std::shared_ptr<Table<IndependentObjectHeader>> ZavuvivivuGUID::zavuvivivuGUIDTable;

ZavuvivivuGUID::Callback::~Callback() = default;

void ZavuvivivuGUID::Callback::snapshot() {}

void ZavuvivivuGUID::Callback::postCommit() {
  std::shared_ptr<Callback> consumer;
  {
    AutoMutex held(&shutdownMutex);
    consumer = persistenceCallback;
    if (storeEnabled() && consumer) ZavuvivivuImplementation::getImpl()->removePersistenceSnapshotCallback(consumer);
    if (isShutDown || !consumer) return;
  }
  consumer->GUIDReady(GUID);
}

void ZavuvivivuGUID::getGUID(const std::shared_ptr<Callback>& consumer) {
  if (!GUID.empty()) {
    consumer->GUIDReady(GUID);
    return;
  }
  persistenceCallback = consumer;
  GUID = createNewGUID();
  if (!storeEnabled()) {
    consumer->GUIDReady(GUID);
    return;
  }
  ZavuvivivuImplementation::getImpl()->addPersistenceSnapshotCallback(consumer);
  updateRow(GUID);
}

std::string ZavuvivivuGUID::createNewGUID() {
  std::vector<char> buffer;
  const hostent* host = Platform::getLocalhostAddrinfo(buffer);
  const std::string name = host != nullptr && host->h_name != nullptr ? host->h_name : "";
  const auto seconds = static_cast<uint32_t>(static_cast<uint64_t>(std::time(nullptr)) & 0xffffffffu);
  return name + ":" + std::to_string(vq_getProcessId()) + ":" + std::to_string(seconds);
}

void ZavuvivivuGUID::updateRow(const std::string& guid) {
  TypedValuesImpl<8, 1> row(zavuvivivuGUIDTable->getSchema().userTypes());
  row.checkSize(1);
  row.setValue(0, STRING, cellOfText(guid.c_str()));
  IndependentObjectHeader header(0);
  zavuvivivuGUIDTable->updateRow(header, std::move(row));
}

void ZavuvivivuGUID::recover() {
  if (logging::CustomLogger* log = categoryLogger("veloq.jms")) {
    log->callLogger(logging::LoggingService::DEBUG, "ZavuvivivuGUID::recover()");
  }
  Schema schema(kTableName, INDEPENDENT_OBJECT_HEADER);
  schema.addUserColumn("+GUID", STRING);
  zavuvivivuGUIDTable = PersistInterface::singleton->openTable<IndependentObjectHeader>(schema, {}, false);
  GUIDRecoverer recoverer;
  zavuvivivuGUIDTable->recoverObjects(recoverer);
}

void ZavuvivivuGUID::shutdown() {
  AutoMutex held(&shutdownMutex);
  isShutDown = true;
}

void ZavuvivivuGUID::reset() {
  AutoMutex held(&shutdownMutex);
  GUID.clear();
  persistenceCallback.reset();
  isShutDown = false;
  zavuvivivuGUIDTable.reset();
}

}  // namespace com::veloq::zavuvivivu::jtransport
