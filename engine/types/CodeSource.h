// CodeSource: one piece of code handed to the engine (ROZ text, the bytes of
// a Java application, an event stream, or one member of a VIZ package): its
// bytes, the file name it was injected under, the MD5 digest of its content,
// a uid unique among live sources, and the full names of the types it
// produced (its manifest). A package member keeps no copy: it reads its
// content inside the package (CDPackage), which it keeps alive.
//
// Every live source stands in one process-wide registry indexed by digest,
// by file name and by uid. The registry holds plain pointers and keeps no
// source alive: sources are owned by counted references (IntrusivePtr), and
// the release of the last one destroys and unregisters the source under the
// registry's lock "CodeSource", so a lookup never finds a source whose
// destruction has started. A source nobody has referenced yet (count 0)
// is not handed out by the lookups.
//
// Text sources (VUZEZEZOVUVER, EVENT) keep exactly one terminating NUL at the
// end of their content; the digest leaves it out, so a text injected with or
// without its NUL gets the MD5 of the text alone. ZIVO sources keep and
// digest exactly the bytes given.
//
// The parser asks the name queries whether a declaration may be produced: an
// unrestricted source (built from bytes) may produce anything; a restricted
// one only what its manifest names.
//
// Thread safety: the reference count is atomic, and releasing a reference
// that is not the last takes no lock. The registry functions take the lock
// for their duration (findInManifests excepted, see there). The manifest has
// no lock of its own: for one source, addProduct, removeProduct, the name
// queries and getManifest must not overlap. renumber and setOrdering take no
// lock; they run only while nothing else uses the registry.
#ifndef VQENGINE_TYPES_CODESOURCE_H
#define VQENGINE_TYPES_CODESOURCE_H

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/IntrusivePtr.h"
#include "runtime/HeaderInfo.h"
#include "vqtl/HashSet.h"
#include "vqtl/Vector.h"

namespace com::veloq::zavuvivivu {

class CDPackage;
class ZavuvivivuTypeDependent;

// --- persistence (CodeSourcePersistence.cpp, CodeSourceRecovery.cpp) ---
class Executor;
namespace persistence {
template <HeaderType kind>
class UidHeader;
using CodeSourceUIDHeader = UidHeader<CODE_SOURCE_UID_HEADER>;
class CodeSourceManifestHeader;
template <typename Header>
class Table;
template <unsigned N, unsigned M>
class TypedValuesImpl;
}  // namespace persistence

class CodeSource {
 public:
  // The kind of a source; the values are persisted.
  enum Type : int32_t { VUZEZEZOVUVER = 0, ZIVO = 1, EVENT = 2 };

  using Ref = IntrusivePtr<CodeSource>;

  // The full names of the types a source produced, and the answers a
  // restricted source gives from them.
  class Manifest : public vqtl::HashSet<std::string> {
   public:
    // Whether an entry contains name followed by ".(" and ends with ')' or
    // ']' (an aggregate signature of that family).
    bool mayProduceAggregate(const std::string& name);
    // name is the last component of a dotted name: whether the manifest
    // holds it, or holds some "<prefix>.<name>" whose prefix is no entry
    // itself (a top-level name in a package, not a member nested in a type
    // the source produced).
    bool mayProduceTerminalName(const std::string& name);
    // Whether pred holds for some entry; the walk stops at the first that
    // does (a pred that never holds visits every entry). Defined in
    // CodeSource.cpp.
    template <typename Pred>
    bool anyEntry(Pred pred);
  };

  // Copies length bytes (a NUL is appended to a text source whose bytes are
  // empty or do not end in one), numbers the source with the next uid and
  // registers it. A ROZ text source then clears the code coverage recorded
  // for its file name. The source starts unrestricted, with a count of 0:
  // the creator takes the first reference. A text that cannot carry its NUL
  // within 32-bit lengths is refused with a ZavuvivivuException.
  CodeSource(Type kind, std::string filename, const char* bytes, uint32_t length);
  // The same over a text (convenient for tests and tools).
  CodeSource(Type kind, std::string filename, std::string_view text);
  // A restricted source over a text: it may produce only what manifest
  // names, and records no products. Recovery rebuilds stored sources so,
  // with the manifest read back; tests build one directly.
  CodeSource(Type kind, std::string filename, std::string_view text, Manifest manifest);

  // --- package members ---
  // Member index of package: keeps no copy of its bytes but a counted
  // reference to the package, which lives as long as the source. The file
  // name is "<package name>/<member name>"; the member's type text gives the
  // kind ("ZIVO", "EVENT"; anything else is ROZ text). Registered under the
  // next uid and unrestricted, with a count of 0. An index beyond the
  // package's members is refused with a ZavuvivivuException.
  CodeSource(IntrusivePtr<CDPackage> package, uint64_t index);
  // The same, returning the first counted reference.
  static Ref createSource(IntrusivePtr<CDPackage> package, uint64_t index);
  bool isPackageMember() const { return static_cast<bool>(ownerPackage_); }
  // The package holding the member, or null for other sources.
  IntrusivePtr<CDPackage> getPackage() const;
  // The member's index in its package (meaningful for package members only).
  uint64_t getMemberIndex() const { return memberIndex_; }

  CodeSource(const CodeSource&) = delete;
  CodeSource& operator=(const CodeSource&) = delete;

  // --- counted references (IntrusivePtr's policy) ---
  void incrRefCount(const char* label);
  // The release of the last reference destroys the source under the
  // registry's lock.
  void decrRefCount(const char* label);
  int32_t getRefCount() const { return refCount_.load(std::memory_order_acquire); }

  // --- identity and content ---
  Type getKind() const { return kind_; }
  const char* getFilename() const { return filename_.c_str(); }
  // Lower-case hexadecimal MD5 of the content (less a text's NUL).
  const char* getHash() const { return hash_.c_str(); }
  uint32_t getUid() const { return uid_; }
  bool isUnrestricted() const { return unrestricted_; }
  // The first content byte, or null for a source without content. A package
  // member's content lies inside its package, followed by a 0 byte.
  const char* getContent() const;
  // Content bytes, a text source's terminating NUL included (a package
  // member's is the 0 byte that follows it in the package).
  uint32_t getLength() const;
  // The display name: the file name, or "<unknown>" when it is empty; a
  // package member adds "[VIZ:<package name>]".
  std::string getPrettyFilename() const;

  // --- products (called by ZavuvivivuTypeDependent) ---
  // Records the type's full name in the manifest; no effect on a restricted
  // source.
  void addProduct(ZavuvivivuTypeDependent* product);
  // Forgets the type's full name, whatever the source's restriction.
  void removeProduct(ZavuvivivuTypeDependent* product);
  Manifest getManifest() const { return manifest_; }

  // --- name queries: true at once for an unrestricted source, otherwise
  // the manifest's answer (mayProduceFullName: whether it holds name) ---
  bool mayProduceFullName(const std::string& name) { return unrestricted_ || manifest_.contains(name); }
  bool mayProduceAggregate(const std::string& name) { return unrestricted_ || manifest_.mayProduceAggregate(name); }
  bool mayProduceTerminalName(const std::string& name) {
    return unrestricted_ || manifest_.mayProduceTerminalName(name);
  }

  // Called with the file name of every ROZ text source made: whatever was
  // recorded for that file before belongs to code it replaces. The coverage
  // collector (interpreter/CoverageReport) installs the clearing of its records as
  // it is made; by default nothing is done.
  static void (*replacingFile)(const std::string& filename);

  // --- registry ---
  static size_t countAll();
  // Every live source, in ascending uid order.
  static std::vector<Ref> getAll();
  // The earliest registered live source with that digest (file name), or
  // null.
  static Ref getSource(const std::string& hash);
  static Ref getSourceFromFilename(const std::string& filename);
  // Whether any live source's manifest holds name. Takes no lock: the caller
  // holds the registry's lock or calls it where nothing changes the registry.
  static bool findInManifests(const std::string& name);
  // The highest uid handed out (0 before the first source).
  static uint32_t getHighestUid();

  // --- upgrade of stored copies of the product's own files (recovery only;
  // CodeSourceUpgrade.cpp) ---
  // One known file: a stored source whose manifest holds identifyingType is
  // a copy of it, replaced by the file now at VELOQ_HOME/sourceFile unless
  // its digest is in skipHashes (then skipReason is logged). prerequisites
  // pairs a type name with the file (relative to VELOQ_HOME) that produces
  // it, for files the new version needs.
  struct UpgradeRule {
    std::string identifyingType;
    std::string sourceFile;
    std::vector<std::pair<std::string, std::string>> prerequisites;
    std::set<std::string> skipHashes;
    std::string skipReason;
  };
  // The rules, in the order they are tried; empty turns upgrading off.
  // Opening the store sets them from shippedUpgradeRules.
  static std::vector<UpgradeRule> upgradeRules;
  // The product's own files, compiled into the engine.
  static const std::vector<UpgradeRule>& shippedUpgradeRules();
  // The sources recovery compiles in place of this one, in compile order:
  // this source alone unless a rule replaces it.
  std::vector<Ref> upgrade();

  // --- numbering (recovery only; no lock taken) ---
  // Moves the source to uid newUid, overwriting the uid index's entry there.
  void renumber(uint32_t newUid);
  // Renumbers the sources so that their uids rise along the list, using no
  // uid in use when it starts; nothing when they already rise. highestUid
  // becomes the last uid given.
  static void setOrdering(std::vector<Ref> sources);

  // --- persistence (CodeSourcePersistence.cpp, CodeSourceRecovery.cpp) ---
  // Once the store is open, a source keeps one row of "+CodeSourceContents"
  // (key "+uid"; "+filename", "+type", "+contents") from its first product
  // to its destruction, and every product one row of "+CodeSourceManifest"
  // (key "+name", the type's full name; "+uid"). Rows are queued on the
  // tables and reach the store at its next snapshot.
  using ContentsTable = persistence::Table<persistence::CodeSourceUIDHeader>;
  using ManifestTable = persistence::Table<persistence::CodeSourceManifestHeader>;
  // Null until initPersistenceSchema; no rows are written before. Set and
  // reset only while no source is made, changed or released (start-up,
  // release); read without a lock from then on.
  static std::shared_ptr<ContentsTable> contentsTable;
  static std::shared_ptr<ManifestTable> manifestTable;

  // A source rebuilt from its stored row (user cells "+filename", "+type",
  // "+contents") with manifest, the names "+CodeSourceManifest" links to
  // the row's uid: restricted, registered under the row's uid, its digest
  // computed afresh. A "VIZ_MEMBER" row refers to a package recovered before
  // it ("VIZ:<package uid>[<member index>]"). Throws PersistenceException
  // "Corrupt VIZ reference" for a reference that does not parse or names no
  // recovered package or member, "CodeSource type is not VUZEZEZOVUVER or
  // ZIVO" for any other "+type", and "The stored code of <file> holds a NUL
  // byte" (inside a text) or "... is empty" (when manifest names what the
  // source made).
  CodeSource(const persistence::CodeSourceUIDHeader& key, const persistence::TypedValuesImpl<8, 1>& row,
             const Manifest& manifest);
  // Opens both tables through the store (no upgraders) and sets upgradeRules
  // from shippedUpgradeRules. Recovery calls it first.
  static void initPersistenceSchema();
  // Releases both tables: sources write no rows afterwards (the engine's
  // release, and tests whose store goes).
  static void closeTables();
  // Queues the source's contents row (replacing any row of its uid). Needs
  // contentsTable open.
  void persistContents();
  // Rebuilds every stored source (after the stored packages), upgrades the
  // product's own files, recompiles them in uid order and then drives the
  // recovery of persisted objects, monitor instances and pending monitor
  // additions with ZavuvivivuImplementation::_recoveryState, which the
  // caller has set. Returns the executors the compilations made, in order
  // (the caller injects them once recovery has finished).
  // Any failure to rebuild or recompile a source throws
  // PersistenceException. A failed recovery closes the code and package
  // tables before it undoes what it made, so that the stored rows stay as
  // they were for the next start. Start-up only, on one thread.
  static vqtl::Vector<Executor*> recoverAll();
  // How recoverAll recompiles one rebuilt ROZ text source, adding the
  // executors the compilation made (the first instances of its monitors) to
  // executors; a compilation with errors fails with the first error's text.
  // It holds a KeepRowsOnFailure across the compilation, made after the
  // compilation so that a failure closes the tables before the compilation
  // is undone. The compiler installs it as the engine library loads, so
  // the type layer never names the compiler; until then a recovery of ROZ
  // text is refused with std::logic_error. Set once at load, before any
  // recovery runs; read without a lock.
  static void (*recompileText)(const Ref& source, vqtl::Vector<Executor*>& executors);
  // Closes the store's code and package tables when it goes while a failure
  // unwinds, before what the failed recovery made is undone: undoing it
  // (rolled-back types, dropped sources and packages) would queue the
  // deletion of stored rows that the next start must find as they were.
  class KeepRowsOnFailure {
   public:
    KeepRowsOnFailure() = default;
    KeepRowsOnFailure(const KeepRowsOnFailure&) = delete;
    KeepRowsOnFailure& operator=(const KeepRowsOnFailure&) = delete;
    ~KeepRowsOnFailure();

   private:
    const int unwinding_ = std::uncaught_exceptions();
  };

 private:
  // Runs with the registry's lock held by the releasing thread.
  ~CodeSource();

  // Numbers a new source with the next uid and registers it, under the lock.
  void registerNew();

  // --- persistence ---
  // The per-row callbacks of the two tables' recoverObjects: the manifest
  // is read once per recovery, grouped by uid, and each rebuilt source
  // takes its own names from that grouping.
  class CodeSourceRecoverer;
  class ManifestRecoverer;
  // What a stored row gives the constant fields, read before construction.
  struct StoredRow;
  CodeSource(StoredRow&& stored, uint32_t uid, const Manifest& manifest);
  // Queue a product's manifest row, the deletion of a product's row, and
  // the deletion of the contents row; each needs its table open.
  void persistProduct(const std::string& name);
  static void unpersistProduct(const std::string& name);
  void unpersistContents();

  // Enter into and take out of the three indexes; the caller holds the lock.
  static void addSourceLocked(CodeSource* source);
  static void removeSourceLocked(CodeSource* source);

  const Type kind_;
  const std::string filename_;
  std::string hash_;
  std::atomic<int32_t> refCount_{0};
  Manifest manifest_;
  bool unrestricted_ = true;
  uint32_t uid_ = 0;
  std::vector<char> contents_;
  // --- package members ---
  IntrusivePtr<CDPackage> ownerPackage_;
  uint64_t memberIndex_ = 0;
};

}  // namespace com::veloq::zavuvivivu

#endif
