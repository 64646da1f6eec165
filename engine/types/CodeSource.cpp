#include "types/CodeSource.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <string>

#include "types/CDPackage.h"
#include "runtime/HashUtil.h"
#include "runtime/PersistenceException.h"
#include "runtime/Table.h"
#include "runtime/UidHeader.h"
#include "threads/Mutex.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuTypeDependent.h"
#include "vqcommon/vq_memory.h"
#include "vqtl/HashSetIterator.h"

namespace com::veloq::zavuvivivu {

namespace {

// The registry of live sources. Never destroyed: types that outlive static
// destruction still release their sources through it.
struct Registry {
  com::veloq::Mutex sourcelock{"CodeSource"};
  std::multimap<std::string, CodeSource*> sourcesByHash;
  std::multimap<std::string, CodeSource*> sourcesByName;
  std::map<uint32_t, CodeSource*> sourcesByUid;
  uint32_t highestUid = 0;
};

Registry& registry() {
  static Registry* r = new Registry();
  return *r;
}

// A reference to source, or null when nobody references it yet: a source
// with a count of 0 is still in its creator's hands, and a reference taken
// and dropped here would destroy it under them. The caller holds the lock,
// so no count falls to 0 meanwhile.
CodeSource::Ref referenceIfOwned(CodeSource* source) {
  return source->getRefCount() > 0 ? CodeSource::Ref(source) : CodeSource::Ref();
}

// The earliest registered owned source under key; the caller holds the lock.
CodeSource::Ref firstOwned(const std::multimap<std::string, CodeSource*>& index, const std::string& key) {
  for (auto it = index.lower_bound(key); it != index.end() && it->first == key; ++it) {
    CodeSource::Ref ref = referenceIfOwned(it->second);
    if (ref) return ref;
  }
  return CodeSource::Ref();
}

// Erases the first entry under key that holds source.
void eraseEntry(std::multimap<std::string, CodeSource*>& index, const std::string& key, CodeSource* source) {
  for (auto it = index.lower_bound(key); it != index.end() && it->first == key; ++it) {
    if (it->second == source) {
      index.erase(it);
      return;
    }
  }
}

bool isText(CodeSource::Type kind) { return kind != CodeSource::ZIVO; }

// A length that fits the 32-bit lengths of sources, with room for a text's
// NUL.
uint32_t checkedLength(size_t length, const std::string& filename) {
  if (length >= UINT32_MAX) {
    throw ZavuvivivuException("Code source too large: " + (filename.empty() ? std::string("<unknown>") : filename),
                              "CompilerException");
  }
  return static_cast<uint32_t>(length);
}

// A source's own copy of length bytes: a text source's copy ends in exactly
// one NUL, appended when the bytes are empty or do not end in one.
std::vector<char> contentCopy(CodeSource::Type kind, const char* bytes, size_t length, const std::string& filename) {
  const bool addNul = isText(kind) && (length == 0 || bytes[length - 1] != '\0');
  if (addNul || length > UINT32_MAX) checkedLength(length, filename);
  std::vector<char> contents;
  try {
    contents.reserve(length + (addNul ? 1 : 0));
  } catch (const std::bad_alloc&) {
    vq_outOfMemory();
  }
  if (length != 0) contents.assign(bytes, bytes + length);
  if (addNul) contents.push_back('\0');
  return contents;
}

void keepRecordsOf(const std::string&) {}

}  // namespace

void (*CodeSource::replacingFile)(const std::string& filename) = &keepRecordsOf;

CodeSource::CodeSource(Type kind, std::string filename, const char* bytes, uint32_t length)
    : kind_(kind), filename_(std::move(filename)), contents_(contentCopy(kind, bytes, length, filename_)) {
  registerNew();
  if (kind == VUZEZEZOVUVER) replacingFile(filename_);
}

CodeSource::CodeSource(Type kind, std::string filename, std::string_view text)
    : CodeSource(kind, filename, text.data(), checkedLength(text.size(), filename)) {}

CodeSource::CodeSource(Type kind, std::string filename, std::string_view text, Manifest manifest)
    : CodeSource(kind, std::move(filename), text) {
  // Not yet referenced, so no lookup hands the source out before this.
  unrestricted_ = false;
  manifest_ = manifest;
}

void CodeSource::registerNew() {
  Registry& r = registry();
  std::lock_guard<com::veloq::Mutex> lock(r.sourcelock);
  uid_ = r.highestUid + 1;
  addSourceLocked(this);
}

// --- package members ---

namespace {

const CDPackage::File& memberOf(const CDPackage* package, uint64_t index) {
  if (package == nullptr || index >= package->getFiles().size()) {
    throw ZavuvivivuException("No member " + std::to_string(index) + " in VIZ " +
                                 (package == nullptr ? std::string("<none>") : package->getName()),
                             "CompilerException");
  }
  return *package->getFiles()[index];
}

// The kind a member's type text names; an unknown text is compiled as ROZ.
CodeSource::Type memberKind(const std::string& type) {
  if (type == "ZIVO") return CodeSource::ZIVO;
  if (type == "EVENT") return CodeSource::EVENT;
  return CodeSource::VUZEZEZOVUVER;
}

}  // namespace

CodeSource::CodeSource(IntrusivePtr<CDPackage> package, uint64_t index)
    : kind_(memberKind(memberOf(package.get(), index).type)),
      filename_(package->getName() + "/" + memberOf(package.get(), index).name),
      ownerPackage_(std::move(package)),
      memberIndex_(index) {
  registerNew();
}

CodeSource::Ref CodeSource::createSource(IntrusivePtr<CDPackage> package, uint64_t index) {
  return Ref(new CodeSource(std::move(package), index));
}

IntrusivePtr<CDPackage> CodeSource::getPackage() const { return ownerPackage_; }

// --- persistence: sources rebuilt from stored rows ---

namespace {

[[noreturn]] void failStoredRow(const persistence::TypedValuesImpl<8, 1>& row, const std::string& text) {
  const persistence::Schema* schema = CodeSource::contentsTable ? &CodeSource::contentsTable->getSchema() : nullptr;
  throw persistence::PersistenceException(persistence::PersistenceException::makeMessage(text, row, schema));
}

// The text of a stored String cell; "" for a null or missing one.
std::string storedText(const persistence::TypedValuesImpl<8, 1>& row, unsigned index) {
  return index < row.size() && row[index].s != nullptr ? std::string(row[index].s) : std::string();
}

}  // namespace

struct CodeSource::StoredRow {
  StoredRow(const persistence::TypedValuesImpl<8, 1>& row, const Manifest& manifest);

  Type kind = VUZEZEZOVUVER;
  std::string filename;
  std::vector<char> contents;
  CDPackage::Ref package;
  uint64_t index = 0;
};

CodeSource::StoredRow::StoredRow(const persistence::TypedValuesImpl<8, 1>& row, const Manifest& manifest)
    : filename(storedText(row, 0)) {
  const std::string type = storedText(row, 1);
  const persistence::Blob* blob = row.size() > 2 ? row[2].blob : nullptr;
  const char* bytes = blob != nullptr ? reinterpret_cast<const char*>(blob->data) : nullptr;
  const size_t length = blob != nullptr ? static_cast<size_t>(blob->length) : 0;
  if (type == "VIZ_MEMBER") {
    // The blob carries no NUL of its own: scan a terminated copy.
    const std::string reference = bytes != nullptr ? std::string(bytes, length) : std::string();
    unsigned packageUid = 0;
    unsigned member = 0;
    if (std::sscanf(reference.c_str(), "VIZ:%u[%u]", &packageUid, &member) != 2) {
      failStoredRow(row, "Corrupt VIZ reference");
    }
    package = CDPackage::getCDPackage(packageUid);
    if (!package || member >= package->getFiles().size()) failStoredRow(row, "Corrupt VIZ reference");
    index = member;
    const CDPackage::File& file = memberOf(package.get(), index);
    kind = memberKind(file.type);
    filename = package->getName() + "/" + file.name;
    return;
  }
  if (type == "VUZEZEZOVUVER") {
    kind = VUZEZEZOVUVER;
  } else if (type == "ZIVO") {
    kind = ZIVO;
  } else {
    failStoredRow(row, "CodeSource type is not VUZEZEZOVUVER or ZIVO");
  }
  // A text is stored with its terminating NUL, and holds no other; a source
  // that made names is never stored without code. Either read as it is
  // would start the server without the monitors it held, and drop their
  // rows.
  const size_t textLength = isText(kind) && length != 0 && bytes[length - 1] == '\0' ? length - 1 : length;
  if ((textLength == 0 && manifest.size() != 0) || (isText(kind) && std::memchr(bytes, 0, textLength) != nullptr)) {
    failStoredRow(row, "The stored code of " + filename + (textLength == 0 ? " is empty" : " holds a NUL byte") +
                           " (a damaged row)");
  }
  contents = contentCopy(kind, bytes, length, filename);
}

CodeSource::CodeSource(const persistence::CodeSourceUIDHeader& key, const persistence::TypedValuesImpl<8, 1>& row,
                       const Manifest& manifest)
    : CodeSource(StoredRow(row, manifest), key.uid, manifest) {}

CodeSource::CodeSource(StoredRow&& stored, uint32_t uid, const Manifest& manifest)
    : kind_(stored.kind),
      filename_(std::move(stored.filename)),
      manifest_(manifest),
      unrestricted_(false),
      uid_(uid),
      contents_(std::move(stored.contents)),
      ownerPackage_(std::move(stored.package)),
      memberIndex_(stored.index) {
  Registry& r = registry();
  std::lock_guard<com::veloq::Mutex> lock(r.sourcelock);
  addSourceLocked(this);
}

// Runs under the registry's lock; the package reference goes after the body,
// so the package's own lock is taken inside this one (never the reverse).
CodeSource::~CodeSource() {
  removeSourceLocked(this);
  // --- persistence: the row goes with the source ---
  if (contentsTable) unpersistContents();
}

void CodeSource::incrRefCount(const char* /*label*/) { refCount_.fetch_add(1, std::memory_order_relaxed); }

void CodeSource::decrRefCount(const char* /*label*/) {
  int32_t count = refCount_.load(std::memory_order_acquire);
  while (count != 1) {
    if (refCount_.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) return;
  }
  // Possibly the last reference: a lookup could take a new one until the
  // lock is held, so the decision is made under it.
  Registry& r = registry();
  std::lock_guard<com::veloq::Mutex> lock(r.sourcelock);
  if (refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

// --- content ---

const char* CodeSource::getContent() const {
  if (!contents_.empty()) return contents_.data();
  if (ownerPackage_) return reinterpret_cast<const char*>(ownerPackage_->getFiles()[memberIndex_]->content());
  return nullptr;
}

uint32_t CodeSource::getLength() const {
  if (!contents_.empty()) return static_cast<uint32_t>(contents_.size());
  // A package's members inflate to far less than 4 GiB together, so the
  // member's content and its terminating 0 byte always fit. That 0 byte is
  // the package's, not the application's: a ZIVO member is its bytes alone,
  // as an injected one is.
  if (ownerPackage_) {
    const size_t text = isText(kind_) ? 1 : 0;
    return static_cast<uint32_t>(ownerPackage_->getFiles()[memberIndex_]->contentLength() + text);
  }
  return 0;
}

std::string CodeSource::getPrettyFilename() const {
  std::string pretty = filename_.empty() ? std::string("<unknown>") : filename_;
  if (ownerPackage_) pretty += "[VIZ:" + ownerPackage_->getName() + "]";
  return pretty;
}

// --- products ---

void CodeSource::addProduct(ZavuvivivuTypeDependent* product) {
  if (!unrestricted_) return;
  const std::string& name = product->getFullName();
  // --- persistence: the first product stores the source itself ---
  if (manifestTable) {
    if (manifest_.size() == 0) persistContents();
    persistProduct(name);
  }
  manifest_.add(name);
}

void CodeSource::removeProduct(ZavuvivivuTypeDependent* product) {
  const std::string& name = product->getFullName();
  manifest_.remove(name);
  if (manifestTable) unpersistProduct(name);
}

// --- name queries ---

template <typename Pred>
bool CodeSource::Manifest::anyEntry(Pred pred) {
  if (size() == 0) return false;
  // The iterator's allocation ends the process when memory is exhausted.
  auto* it = new vqtl::HashSetIterator<std::string>(*this);
  bool found = false;
  do {
    if (it->item() != nullptr && pred(*it->item())) {
      found = true;
      break;
    }
  } while (!it->next());
  delete it;
  return found;
}

bool CodeSource::Manifest::mayProduceAggregate(const std::string& name) {
  const std::string family = name + ".(";
  return anyEntry([&family](const std::string& entry) {
    return entry.find(family) != std::string::npos && (entry.back() == ')' || entry.back() == ']');
  });
}

bool CodeSource::Manifest::mayProduceTerminalName(const std::string& name) {
  if (contains(name)) return true;
  return anyEntry([this, &name](const std::string& entry) {
    if (entry.size() <= name.size() + 1) return false;
    const size_t dot = entry.size() - name.size() - 1;
    if (entry[dot] != '.' || entry.compare(dot + 1, std::string::npos, name) != 0) return false;
    return !contains(entry.substr(0, dot));
  });
}

// --- registry ---

void CodeSource::addSourceLocked(CodeSource* source) {
  Registry& r = registry();
  const uint32_t length = source->getLength();
  const uint32_t digested = isText(source->kind_) && length != 0 ? length - 1 : length;
  source->hash_ = HashUtil::hash(reinterpret_cast<const unsigned char*>(source->getContent()), digested,
                                 HashUtil::Hash::ALG_MD5);
  r.sourcesByHash.emplace(source->hash_, source);
  r.sourcesByName.emplace(source->filename_, source);
  if (source->uid_ > r.highestUid) r.highestUid = source->uid_;
  r.sourcesByUid[source->uid_] = source;
}

void CodeSource::removeSourceLocked(CodeSource* source) {
  Registry& r = registry();
  eraseEntry(r.sourcesByHash, source->hash_, source);
  eraseEntry(r.sourcesByName, source->filename_, source);
  r.sourcesByUid.erase(source->uid_);
}

size_t CodeSource::countAll() {
  Registry& r = registry();
  std::lock_guard<com::veloq::Mutex> lock(r.sourcelock);
  return r.sourcesByUid.size();
}

std::vector<CodeSource::Ref> CodeSource::getAll() {
  Registry& r = registry();
  std::lock_guard<com::veloq::Mutex> lock(r.sourcelock);
  std::vector<Ref> all;
  all.reserve(r.sourcesByUid.size());
  for (const auto& [uid, source] : r.sourcesByUid) {
    Ref ref = referenceIfOwned(source);
    if (ref) all.push_back(std::move(ref));
  }
  return all;
}

CodeSource::Ref CodeSource::getSource(const std::string& hash) {
  Registry& r = registry();
  std::lock_guard<com::veloq::Mutex> lock(r.sourcelock);
  return firstOwned(r.sourcesByHash, hash);
}

CodeSource::Ref CodeSource::getSourceFromFilename(const std::string& filename) {
  Registry& r = registry();
  std::lock_guard<com::veloq::Mutex> lock(r.sourcelock);
  return firstOwned(r.sourcesByName, filename);
}

bool CodeSource::findInManifests(const std::string& name) {
  for (const auto& [uid, source] : registry().sourcesByUid) {
    if (source->manifest_.contains(name)) return true;
  }
  return false;
}

uint32_t CodeSource::getHighestUid() {
  Registry& r = registry();
  std::lock_guard<com::veloq::Mutex> lock(r.sourcelock);
  return r.highestUid;
}

// --- numbering ---

void CodeSource::renumber(uint32_t newUid) {
  if (newUid == uid_) return;
  Registry& r = registry();
  r.sourcesByUid.erase(uid_);
  // --- persistence: the rows follow the new uid ---
  if (contentsTable) unpersistContents();
  uid_ = newUid;
  r.sourcesByUid[uid_] = this;
  if (contentsTable) persistContents();
  if (manifestTable) {
    manifest_.anyEntry([this](const std::string& name) {
      persistProduct(name);
      return false;
    });
  }
}

void CodeSource::setOrdering(std::vector<Ref> sources) {
  bool rising = true;
  uint32_t previous = 0;
  for (const Ref& source : sources) {
    if (source->uid_ <= previous) {
      rising = false;
      break;
    }
    previous = source->uid_;
  }
  if (rising) return;
  Registry& r = registry();
  std::set<uint32_t> inUse;
  for (const auto& [uid, source] : r.sourcesByUid) inUse.insert(uid);
  uint32_t candidate = 1;
  for (const Ref& source : sources) {
    while (inUse.count(candidate) != 0 || r.sourcesByUid.count(candidate) != 0) ++candidate;
    source->renumber(candidate);
  }
  r.highestUid = candidate;
}

}  // namespace com::veloq::zavuvivivu
