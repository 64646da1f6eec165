#include "types/CDPackage.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "persistence/PersistInterface.h"
#include "platform/Platform.h"
#include "runtime/EngineLogger.h"
#include "runtime/HashUtil.h"
#include "runtime/Schema.h"
#include "runtime/Table.h"
#include "threads/AutoMutex.h"
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {

namespace {

constexpr char kMagic[] = "VeloqVIZ";
constexpr size_t kMagicLength = 8;
constexpr size_t kHeaderLength = 10;
constexpr size_t kChunk = 1024;
constexpr size_t kMaxTypeInMessage = 16;
constexpr const char* kErrorType = "OtherInternalException";

// The registry of live packages; the lock also guards highestUid.
Mutex packagesLock("CDPackage");
std::map<uint32_t, CDPackage*> packages;
uint32_t highestUid = 0;
using ContentsTable = persistence::Table<persistence::CDPackageUIDHeader>;
std::shared_ptr<ContentsTable> contentsTable;

// Rebuilds one stored package per row of the package table. A rebuilt
// package starts with no references and stays registered (the registry
// does not own it) until the code sources recovered after it claim it.
struct PackageRecoverer {
  void recover(const persistence::CDPackageUIDHeader& key, persistence::TypedValuesImpl<8, 1>&& values,
               ContentsTable&) {
    new CDPackage(key, values);
  }
};

// Ends the inflater on every way out of vizDecodeBlock.
class Inflater {
 public:
  Inflater() {
    if (inflateInit(&stream) != Z_OK) throw std::runtime_error("VIZ is corrupt (-1)");
  }
  ~Inflater() { inflateEnd(&stream); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  z_stream stream{};
};

[[noreturn]] void fail(const std::string& message) { throw ZavuvivivuException(message, kErrorType); }

}  // namespace

unsigned CDPackage::vizDecodeBlock(const unsigned char* bytes, unsigned int length, std::vector<unsigned char>& out,
                                   size_t limit) {
  Inflater inflater;
  z_stream& zs = inflater.stream;
  unsigned char chunk[kChunk];
  size_t offered = 0;
  out.clear();
  // The output may grow to one byte past the limit, so that a member of
  // exactly limit bytes still finds the end of its stream.
  const size_t capacity = limit + 1;
  int rc;
  do {
    if (zs.avail_in == 0 && offered < length) {
      size_t n = std::min<size_t>(length - offered, kChunk);
      for (size_t i = 0; i < n; ++i) chunk[i] = static_cast<unsigned char>(~bytes[offered + i]);
      offered += n;
      zs.next_in = chunk;
      zs.avail_in = static_cast<uInt>(n);
    }
    if (zs.avail_out == 0) {
      if (out.size() >= capacity) throw std::runtime_error("VIZ is too large");
      size_t produced = out.size();
      out.resize(out.empty() ? std::min(kChunk, capacity) : std::min(out.size() * 2, capacity));
      zs.next_out = out.data() + produced;
      zs.avail_out = static_cast<uInt>(out.size() - produced);
    }
    rc = inflate(&zs, Z_SYNC_FLUSH);
  } while (rc == Z_OK);
  if (rc != Z_STREAM_END) throw std::runtime_error("VIZ is corrupt (-1)");
  if (zs.total_out > limit) throw std::runtime_error("VIZ is too large");
  out.resize(zs.total_out);
  // What the inflater consumed: all offered bytes less those it left unread.
  return static_cast<unsigned>(offered - zs.avail_in);
}

bool CDPackage::vizDecode(const unsigned char* bytes, unsigned int length) {
  hash_ = HashUtil::hash(bytes, length, HashUtil::Hash::ALG_MD5);
  if (length < kHeaderLength || std::memcmp(bytes, kMagic, kMagicLength) != 0) fail("Not a VIZ file");
  if (bytes[8] != 0x31 || bytes[9] != 0x00) fail("Wrong version");
  size_t p = kHeaderLength;
  size_t remaining = length - kHeaderLength;
  size_t budget = kMaxInflatedSize;
  bool eventsOnly = true;
  for (;;) {
    auto file = std::make_unique<File>();
    unsigned taken;
    try {
      taken = vizDecodeBlock(bytes + p, static_cast<unsigned>(remaining), file->contents, budget);
    } catch (const std::exception& e) {
      fail(e.what());
    }
    budget -= file->contents.size();
    std::vector<unsigned char>& c = file->contents;
    c.push_back(0);
    const unsigned char* nameEnd = static_cast<const unsigned char*>(std::memchr(c.data(), 0, c.size()));
    if (nameEnd == &c.back()) fail("VIZ is corrupt (-3)");
    file->name.assign(reinterpret_cast<const char*>(c.data()), nameEnd - c.data());
    file->type.assign(reinterpret_cast<const char*>(nameEnd + 1));
    // A member that ends right after its type: give it an empty content of
    // its own instead of one that starts past the stored bytes.
    if (file->name.size() + file->type.size() + 2 == c.size()) c.push_back(0);
    if (file->type == "VUZEZEZOVUVER" || file->type == "ZIVO") {
      eventsOnly = false;
    } else if (file->type != "EVENT") {
      fail("VIZ contains an unknown file type \"" + file->type.substr(0, kMaxTypeInMessage) + "\"");
    }
    files_.push_back(std::move(file));
    p += taken;
    remaining -= taken;
    if (remaining == 0) return eventsOnly;
  }
}

CDPackage::CDPackage(const std::string& name, const unsigned char* bytes, unsigned int length) : name_(name) {
  bool eventsOnly = vizDecode(bytes, length);
  AutoMutex guard(&packagesLock);
  uid_ = highestUid + 1;
  // Event definitions are replayed by their sender, not recovered.
  if (!eventsOnly && contentsTable) persistContents(bytes, length);
  registerLocked();
}

CDPackage::CDPackage(const persistence::CDPackageUIDHeader& key, const persistence::TypedValuesImpl<8, 1>& row)
    : name_(row[0].s != nullptr ? row[0].s : ""), uid_(key.uid) {
  const double start = Platform::sysTimeFloat();
  const persistence::Blob* blob = row[1].blob;
  const uint64_t length = blob != nullptr ? blob->length : 0;
  static const unsigned char kNoBytes = 0;
  vizDecode(blob != nullptr ? blob->data : &kNoBytes, static_cast<unsigned>(length));
  AutoMutex guard(&packagesLock);
  registerLocked();
  if (engineLogEnabled(logging::LoggingService::INFO)) {
    engineLog(logging::LoggingService::INFO,
              "Recovered VIZ originated in file %s (%s), size %lu bytes, recovery time %.2f seconds",
              name_.empty() ? "<unknown>" : name_.c_str(), hash_.c_str(), static_cast<unsigned long>(length),
              Platform::sysTimeFloat() - start);
  }
}

CDPackage::~CDPackage() {
  AutoMutex guard(&packagesLock);
  auto it = packages.find(uid_);
  if (it != packages.end() && it->second == this) packages.erase(it);
  if (contentsTable) {
    persistence::CDPackageUIDHeader key(uid_);
    contentsTable->removeRow(key);
  }
}

void CDPackage::registerLocked() {
  highestUid = std::max(highestUid, uid_);
  packages[uid_] = this;
}

void CDPackage::persistContents(const unsigned char* bytes, unsigned int length) {
  persistence::TypedValuesImpl<8, 1> values(contentsTable->getSchema().userTypes());
  values.checkSize(2);
  values.setValue(0, persistence::STRING, persistence::cellOfText(name_.c_str()));
  persistence::Blob blob{const_cast<unsigned char*>(bytes), length};
  values.setBlob(1, &blob);
  persistence::CDPackageUIDHeader key(uid_);
  contentsTable->updateRow(key, std::move(values));
}

void CDPackage::recoverAll() {
  persistence::Schema schema("+VIZContents", persistence::CD_PACKAGE_UID_HEADER);
  schema.addUserColumn("+filename", persistence::STRING);
  schema.addUserColumn("+contents", persistence::BLOB);
  auto* store = persistence::PersistInterface::singleton;
  std::shared_ptr<ContentsTable> table = store->openTable<persistence::CDPackageUIDHeader>(schema, {}, false);
  {
    AutoMutex guard(&packagesLock);
    contentsTable = table;
  }
  std::vector<persistence::TypedValuesImpl<8, 3>> rows = table->readAllRows();
  store->startRecoveryStep("CDPs", rows.size());
  PackageRecoverer recoverer;
  for (const auto& row : rows) table->recoverRow(recoverer, row);
}

void CDPackage::closeContentsTable() {
  AutoMutex guard(&packagesLock);
  contentsTable.reset();
}

void CDPackage::incrRefCount(const char*) { refCount_.fetch_add(1, std::memory_order_relaxed); }

void CDPackage::decrRefCount(const char*) {
  if (refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

CDPackage::Ref CDPackage::getCDPackage(uint32_t uid) {
  auto it = packages.find(uid);
  return it == packages.end() ? Ref() : Ref(it->second, "CDPackage");
}

uint32_t CDPackage::getHighestUid() {
  AutoMutex guard(&packagesLock);
  return highestUid;
}

}  // namespace com::veloq::zavuvivivu
