#include "JCacheTable.h"

#include <stdexcept>
#include <vector>

#include "Schema.h"
#include "Singletons.h"
#include "Store.h"
#include "StoreJavaSide.h"
#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"
#include "threads/AutoMutex.h"

namespace com::veloq::storage_plugin {

using java::details::JAPI;
using java::details::Local;
namespace APIs = java::details::APIs;

namespace {

constexpr const char* kPreparationError = "Distributed ZizuzuRizir table preparation error: %s";
constexpr const char* kSchemaMismatch = "com.veloq.zavuvivivu.memstore.internal.TableSchemaMismatchException";

// A Java string array of texts.
Local<APIs::Object> stringArray(const JAPI& japi, const std::vector<std::string>& texts) {
  JNIEnv* env = japi.env();
  Local<APIs::Object> array(env->NewObjectArray(static_cast<jsize>(texts.size()),
                                                static_cast<jclass>(singletons::jcachePtr->stringClass.get()), nullptr),
                            &japi, true);
  checkJava(japi);
  for (size_t i = 0; i < texts.size(); ++i) {
    const Local<APIs::String> text = javaString(japi, texts[i].c_str());
    env->SetObjectArrayElement(static_cast<jobjectArray>(array.get()), static_cast<jsize>(i), text.get());
    checkJava(japi);
  }
  return array;
}

// The preparation's failure lines (see the header); the schema mismatch
// becomes the plug-in's own error.
template <typename Call>
void preparing(const JAPI& japi, Call&& call) {
  try {
    call();
  } catch (const java::JavaException& e) {
    if (e.className == kInvalidConfigurationClass) {
      logJavaFailure(japi, e, kPreparationError, e.what(),
                     "Distributed ZizuzuRizir table preparation error stack trace: %s");
      throw;
    }
    if (e.className == kSchemaMismatch) {
      if (logging::TreeLoggingService* log = transport::logger) log->logError(kPreparationError, e.message.c_str());
      throw std::runtime_error(e.message);
    }
    logJavaError(japi, e, kPreparationError);
    throw;
  }
}

}  // namespace

JCacheTable::JCacheTable(const std::shared_ptr<Store>& store, Schema& schema, const std::string& name,
                         const JavaObject& classLoader)
    : BaseTable(store, schema, name, store->getName()), classLoader_(classLoader) {}

JCacheTable::~JCacheTable() = default;

void JCacheTable::openTable(std::shared_ptr<Store> store, std::string extra) {
  AutoMutex hold(&store->mutex());
  if (!javaTable_.isNull()) return;
  const JAPI japi = access();
  const JCache& cache = *singletons::jcachePtr;
  const Schema::Spec& spec = getSchema().spec();
  std::vector<std::string> names;
  spec.getFields(names);
  std::vector<std::string> types;
  for (size_t i = 0; i < names.size(); ++i) types.emplace_back(spec.traits[i]->eplName);

  const Local<APIs::String> tableName = javaString(japi, getName().c_str());
  const Local<APIs::Object> fieldTypes = stringArray(japi, types);
  const Local<APIs::Object> fieldNames = stringArray(japi, names);
  const Local<APIs::String> extraText = javaString(japi, extra.c_str());
  preparing(japi, [&] {
    JavaObject table =
        cache.getManager().createTable(japi, store->javaSide().javaStore, tableName, fieldTypes, fieldNames, extraText);
    const bool extraFields =
        japi.env()->IsInstanceOf(table.get(), static_cast<jclass>(cache.tableSupportsExtraFieldsClass.get()));
    checkJava(japi);
    javaTable_ = std::move(table);
    supportsExtraFields_ = extraFields;
  });
}

}  // namespace com::veloq::storage_plugin
