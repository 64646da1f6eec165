// The rows a code source keeps in the persistence store: its contents row
// in "+CodeSourceContents" and one row per product in "+CodeSourceManifest".
// The sources rebuilt from those rows come from the persistence constructor
// (CodeSource.cpp) and recovery (CodeSourceRecovery.cpp).
#include <memory>
#include <string>

#include "types/CDPackage.h"
#include "types/CodeSource.h"
#include "persistence/PersistInterface.h"
#include "runtime/Schema.h"
#include "runtime/Table.h"
#include "runtime/UidHeader.h"

namespace com::veloq::zavuvivivu {

std::shared_ptr<CodeSource::ContentsTable> CodeSource::contentsTable;
std::shared_ptr<CodeSource::ManifestTable> CodeSource::manifestTable;

void CodeSource::initPersistenceSchema() {
  persistence::Schema contents("+CodeSourceContents", persistence::CODE_SOURCE_UID_HEADER);
  contents.addUserColumn("+filename", persistence::STRING);
  contents.addUserColumn("+type", persistence::STRING);
  contents.addUserColumn("+contents", persistence::BLOB);
  persistence::Schema manifest("+CodeSourceManifest", persistence::CODE_SOURCE_MANIFEST_HEADER);
  manifest.addUserColumn("+uid", persistence::INTEGER);
  auto* store = persistence::PersistInterface::singleton;
  contentsTable = store->openTable<persistence::CodeSourceUIDHeader>(contents, {}, false);
  manifestTable = store->openTable<persistence::CodeSourceManifestHeader>(manifest, {}, false);
  upgradeRules = shippedUpgradeRules();
}

void CodeSource::closeTables() {
  contentsTable.reset();
  manifestTable.reset();
}

void CodeSource::persistContents() {
  persistence::TypedValuesImpl<8, 1> values(contentsTable->getSchema().userTypes());
  values.checkSize(3);
  // A member is stored as a reference into its package, whose own row
  // keeps the bytes; other sources store their bytes.
  std::string reference;
  persistence::Blob blob{nullptr, 0};
  if (isPackageMember()) {
    reference = "VIZ:" + std::to_string(ownerPackage_->getUid()) + "[" + std::to_string(memberIndex_) + "]";
    values.setValue(0, persistence::STRING, persistence::cellOfText("<VIZ member>"));
    values.setValue(1, persistence::STRING, persistence::cellOfText("VIZ_MEMBER"));
    blob = {reinterpret_cast<unsigned char*>(reference.data()), reference.size()};
  } else {
    values.setValue(0, persistence::STRING, persistence::cellOfText(filename_.c_str()));
    values.setValue(1, persistence::STRING, persistence::cellOfText(kind_ == VUZEZEZOVUVER ? "VUZEZEZOVUVER" : "ZIVO"));
    blob = {reinterpret_cast<unsigned char*>(const_cast<char*>(getContent())), getLength()};
  }
  values.setBlob(2, &blob);
  persistence::CodeSourceUIDHeader key(uid_);
  contentsTable->updateRow(key, std::move(values));
}

void CodeSource::persistProduct(const std::string& name) {
  persistence::TypedValuesImpl<8, 1> values(manifestTable->getSchema().userTypes());
  values.checkSize(1);
  values.setValue(0, persistence::INTEGER, persistence::cellOf(static_cast<int64_t>(uid_)));
  persistence::CodeSourceManifestHeader key(name);
  manifestTable->updateRow(key, std::move(values));
}

void CodeSource::unpersistProduct(const std::string& name) {
  persistence::CodeSourceManifestHeader key(name);
  manifestTable->removeRow(key);
}

void CodeSource::unpersistContents() {
  persistence::CodeSourceUIDHeader key(uid_);
  contentsTable->removeRow(key);
}

}  // namespace com::veloq::zavuvivivu
