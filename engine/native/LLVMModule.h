// LLVMModule: the native module of one ROZ type (or a scratch module named
// "temporary"): its two LLVM modules, one per stream, filled by the builder
// in step, the engine addresses and exception records its code refers to by
// name, and its loop check function.
//
// The builder's side: action declarations, engine address symbols and
// exception records. The compiler's side: build() optimises both modules
// (with the loop checks), writes them as object files or takes them from the
// compiled-code cache, links them with the system linker into one shared
// library together with a fresh symbol-table object that defines every
// engine address symbol, loads it and gives every action its normal and
// profiling entry points. For an owner Shop and an action onOrder the normal
// entry is ".epl.normal.Shop.onOrder._3A__3A_engine"; a later action of the
// same name (hidden actions repeat) has the suffixed name its module gave it,
// which is the one looked up (LLVMAction::getEngineSymbol).
//
// The compiled-code cache (cacheDir, "llvm.db") keeps object files across
// runs keyed by build version, platform, a SHA3-256 of the source text (and
// its dependencies' texts) and the module's name; each object file's own
// SHA3-256 is checked before it is reused, and the directory must belong to
// the engine's user and be writable by no one else.
//
// Thread safety: built by one thread at a time (native compilation runs on
// the injecting thread, one compilation at a time); every module shares the
// process's one LLVM context. Only the cache's statements are guarded
// (dbmutex). Loaded code and the entry addresses are read from any thread
// afterwards.
#ifndef VQENGINE_NATIVE_LLVMMODULE_H
#define VQENGINE_NATIVE_LLVMMODULE_H

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "native/LLVMFunction.h"
#include "native/LLVMGlobalVariable.h"
#include "native/LLVMSplit.h"
#include "native/VeloqException_t.h"

namespace llvm {
class LLVMContext;
class Module;
class TargetMachine;
class Type;
}  // namespace llvm

namespace com::veloq::SQLite {
class Database;
class Statement;
}  // namespace com::veloq::SQLite

namespace com::veloq::zavuvivivu {
struct NativeRuntimeConfig;
class ZavuvivivuAction;
class ZavuvivivuTypeDependent;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq {

class LLVMBuilder;

class LLVMModule {
 public:
  // The symbol name, the pair of global declarations and the engine address.
  using Globals = std::map<std::string, std::pair<LLVMGlobalVariable, const void*>>;

  // The process's one LLVM context: every module, parse and clone uses it.
  static llvm::LLVMContext& globalContext();
  // The data layout (the target machine's) and triple that both stream
  // modules get.
  static const char* const dataLayoutStr;
  static const char* const targetTripleStr;

  // Both stream modules (identifiers name + ".normal" and name + ".profiling")
  // in the shared context, with the data layout and triple above.
  explicit LLVMModule(const char* name);
  // Closes the library (when there is one), then frees the modules.
  ~LLVMModule();
  LLVMModule(const LLVMModule&) = delete;
  LLVMModule& operator=(const LLVMModule&) = delete;

  const std::string& getName() const { return name_; }
  // Null once build() freed the modules of a type without actions.
  llvm::Module* getModule(unsigned stream) const { return modules_[stream].get(); }
  // The loaded library; null before build() and for a type without actions.
  void* getLibrary() const { return library_; }

  // text mangled with escaping when escape is set, behind the stream's prefix
  // when withPrefix is set.
  static std::string mangleName(std::string_view text, bool profiling, bool escape, bool withPrefix);
  // The pair of functions named text mangled with escaping for each stream;
  // empty when either is missing.
  LLVMFunction getFunction(std::string_view text) const;

  // The action function pair of an action of this module: owner name + "." +
  // action name, external and mangled, returning the native type of the
  // action's result and taking the instance and the parameters.
  LLVMFunction declareAction(LLVMBuilder* builder, zavuvivivu::ZavuvivivuAction* action);
  // The same for an action of another object: found by name when both
  // streams have it, declared otherwise.
  LLVMFunction declareOtherAction(LLVMBuilder* builder, zavuvivivu::ZavuvivivuAction* action);

  // The engine address symbol called name (escaped when escape is set): a
  // constant external global of type, made on first use; the address is
  // what the symbol is defined as when the module is linked.
  LLVMGlobalVariable lookupOrAddSymbol(const std::string& name, llvm::Type* type, const void* address,
                                       bool escape);
  // Keeps record and gives the globals that stand for it,
  // ".epl.exception." + name + ".except" + a number counted from 0.
  LLVMGlobalVariable newGlobalVException(llvm::Type* type, std::shared_ptr<VeloqException_t> record);

  const Globals& getGlobals() const { return globals_; }
  const std::vector<std::shared_ptr<VeloqException_t>>& getExceptionRecords() const { return exceptions_; }

  const LLVMFunction& getCheckFunction() const { return checkFunction_; }
  void setCheckFunction(const LLVMFunction& function) { checkFunction_ = function; }

  // --- compilation ---

  // Process-wide set-up, once, after LLVM's X86 target has been initialised:
  // the platform identity, the cache (when configured), the target machine
  // (position-independent code, default code model) and the maths library.
  // Throws std::runtime_error when any of them fails (no target machine
  // included).
  static void initialise(const zavuvivivu::NativeRuntimeConfig& config);
  // The target machine made by initialise (null before).
  static llvm::TargetMachine* targetMachine();
  // The maths module after its compilation (null before).
  static llvm::Module* clangModule();

  // Called with the modules as the builder left them, at the start of every
  // build() (null: nothing is called); tests keep copies of the IR through
  // it. Set only while no compilation runs.
  static void (*beforeBuild)(const LLVMModule& module);

  // Compiles the module pair and binds the type's actions; a type without
  // actions frees its modules and gets no library. Throws
  // std::runtime_error for compile, link and load failures (after one retry
  // that ignores the cache) and for a missing entry symbol.
  void build(zavuvivivu::ZavuvivivuTypeDependent* type);

  // The compile pipeline: each module (cached, or imported, optimised and
  // emitted) into one shared library linked with the symbol-table object of
  // globals, then loaded. source is hashed for the cache; type (null for the
  // maths module) gives the dependencies to import and the loop checks;
  // prefix starts the names of the files. Returns the library handle.
  static void* compileToDLL(const std::string& name, std::initializer_list<llvm::Module*> modules, const char* source,
                            unsigned long length, zavuvivivu::ZavuvivivuTypeDependent* type,
                            const std::string& prefix, const Globals& globals);

  // The bitcode of one stream's module, written on first request; empty
  // when the module is gone.
  const std::string& getSerialised(bool profiling);
  // A new module parsed from that bitcode; null when there is none. Throws
  // std::runtime_error when it cannot be parsed.
  std::unique_ptr<llvm::Module> getDeserialised(bool profiling);

  // Links the definitions of source that destination needs, as
  // available_externally (for inlining only). True on failure.
  static bool link(llvm::Module& destination, std::unique_ptr<llvm::Module> source);

  // Parses, optimises and loads the maths module; called by initialise.
  static void compileClangFunctions();

  // The bytes of module as an object file, emitted into memory (so that no
  // failing file write can reach LLVM, which would end the process).
  static std::string objectCode(llvm::Module& module);

  // --- exception-table timing (after loads) ---
  // Counts one load; when more than the limit have been counted, times one
  // exception with measure (milliseconds), throws one more, scales the limit
  // (at most 49 ms doubles it, 501 ms or more halves it while it is at
  // least 50) and starts counting again.
  static void countLoadedLibrary(unsigned long (*measure)());
  static uint32_t exceptionTableRegisteredCount;
  static uint32_t exceptionTableRegisteredCountLimit;

  // --- the compiled-code cache (LLVMModuleCache.cpp) ---
  static std::string cacheDir;
  static std::string cpuid;
  static std::string osver;
  static std::unique_ptr<SQLite::Database> db;
  static std::unique_ptr<SQLite::Statement> selectstmt;
  static std::unique_ptr<SQLite::Statement> insertstmt;
  static std::unique_ptr<SQLite::Statement> missqryhashstmt;
  static std::unique_ptr<SQLite::Statement> missqryplatstmt;
  static std::unique_ptr<SQLite::Statement> digestselectstmt;
  static std::unique_ptr<SQLite::Statement> digestinsertstmt;
  static std::mutex dbmutex;

  // The build version as the cache records it.
  static std::string cacheVersion();
  // Determines cpuid and osver and logs them; throws when the OS cannot be
  // identified in any way. lsbRelease, redhatRelease and uname name the
  // programs and the file tried, in that order.
  static void identifyPlatform(const std::string& cpuinfo = "/proc/cpuinfo",
                               const std::string& lsbRelease = "/usr/bin/lsb_release",
                               const std::string& redhatRelease = "/etc/redhat-release",
                               const std::string& uname = "/bin/uname");
  // Creates (0700) or checks the cache directory and opens its index. The
  // index and its journal, looked at without following a link, must be
  // plain files of this user's own of one name (or not there): a link, a
  // hard link, another kind of file or another user's file is thrown,
  // untouched, before SQLite opens either, after a FATAL "Failed to open
  // compiled runtime cache database". An index that SQLite finds damaged
  // (not a database, or corrupt), or beside a hot journal that SQLite would
  // drop or that was not made on it, is set aside as "llvm.db.damaged-<n>"
  // with its journal, and a new one made, with a WARN naming both.
  //
  // A cache that cannot be written (its folder cannot be made or written
  // for want of room or of permission, or SQLite cannot open or make its
  // index) is no reason to stop: runWithoutCache says why, and the code is
  // compiled without it.
  static void openCache();
  // Warns that the cache at cacheDir cannot be used (reason), closes it and
  // clears cacheDir, so that nothing is looked up or written there.
  static void runWithoutCache(const std::string& reason);
  // Closes the index (tests; the engine keeps it for the process).
  static void closeCache();
  // Opens the index at path, making its tables, and prepares the statements.
  static void openIndex(const std::string& path);
  // Whether the file at path is one SQLite finds damaged (not a database,
  // or corrupt, checked reading it only, after playing back a hot journal
  // that fits), or lies beside a hot journal that SQLite would drop
  // (RollbackJournal::damage) or that was not made on it; reason then says
  // what was found.
  static bool damagedIndex(const std::string& path, std::string& reason);
  // The 64 hexadecimal digits of SHA3-256 over source and the texts of the
  // type's dependencies that have native modules, in name order.
  static std::string cacheHash(const std::string& compiledName, const char* source, unsigned long length,
                               zavuvivivu::ZavuvivivuTypeDependent* type);
  // The lookups below log nothing of an index that cannot be read: they set
  // failure to SQLite's error and answer as for a miss, so that the
  // compilation says once that it goes on without the cache.
  // The file name recorded for key and hash; empty on a miss.
  static std::string cacheLookup(const std::string& key, const std::string& hash, std::string& failure);
  // Whether the object bytes have the digest recorded for the file name.
  static bool cacheFileIntact(const std::string& filename, const std::string& bytes, std::string& failure);
  // Logs the near misses (at DEBUG) and the reason for recompiling.
  static void cacheReportMiss(const std::string& compiledName, const std::string& key, const std::string& hash,
                              bool fileUnusable, std::string& failure);
  // Records the object file written at path with its bytes' digest: ""
  // when recorded (or when there is no cache), otherwise SQLite's error
  // (with the system's reason), and nothing is recorded. The object that
  // the row named before (another server's, which compiled the same source
  // at the same time, or one found unusable) is removed with its digest:
  // the folder keeps only files that the index names.
  static std::string cacheRecord(const std::string& key, const std::string& hash, const std::string& path,
                                 const std::string& bytes);

 private:
  // Optimises one module; with a type, with the loop checks of the module at
  // position (0 normal, 1 profiling).
  static void optimise(llvm::Module& module, zavuvivivu::ZavuvivivuTypeDependent* type, unsigned position);
  // Imports the dependencies' definitions and the maths functions.
  static void importDefinitions(llvm::Module& module, zavuvivivu::ZavuvivivuTypeDependent* type, bool profiling);

  // Destroyed profiling first, then normal (see the destructor).
  LLVMSplit<std::unique_ptr<llvm::Module>> modules_;
  std::string name_;
  std::string serialisedNormal_;
  std::string serialisedProfiling_;
  std::vector<std::shared_ptr<VeloqException_t>> exceptions_;
  uint32_t exceptionCounter_ = 0;
  Globals globals_;
  void* library_ = nullptr;
  LLVMFunction checkFunction_;
};

}  // namespace com::veloq

#endif
