// LLVMModule: the native module of one ROZ type. The builder fills its two
// LLVM modules in step (the normal stream, run while the profiler is off,
// and the profiling stream); build() then optimises both, writes them as
// object files (or takes them from the compiled-code cache), links them with
// the system linker into one shared library, loads it and gives every action
// its normal and profiling entry points.
//
// Symbols: functions of ROZ code are named by mangleName (escaped, with the
// stream prefix ".epl.normal." or ".epl.profiling."); for an owner Shop and
// an action onOrder the normal entry is ".epl.normal.Shop.onOrder._3A__3A_engine".
// Engine addresses that the code reads are recorded as symbols (globals)
// and defined afresh at every link by a symbol-table object, so cached
// object files never hold the addresses of one run.
//
// The compiled-code cache (cacheDir, "llvm.db") keeps object files across
// runs keyed by build version, platform, a SHA3-256 of the source text (and
// its dependencies' texts) and the module's name; each object file's own
// SHA3-256 is checked before it is reused.
//
// Thread safety: compilations must run one at a time (the callers ensure
// it: the injecting thread, one compilation at a time). Only the cache's
// statements are guarded (dbmutex). Loaded code and the entry addresses are
// read from any thread afterwards.
#ifndef VQENGINE_NATIVE_LLVMMODULE_H
#define VQENGINE_NATIVE_LLVMMODULE_H

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "types/LLVMModule.h"

namespace llvm {
class DataLayout;
class Function;
class LLVMContext;
class Module;
class StringRef;
class TargetMachine;
class Twine;
}  // namespace llvm

namespace com::veloq::SQLite {
class Database;
class Statement;
}  // namespace com::veloq::SQLite

namespace com::veloq::zavuvivivu {
class ZavuvivivuConfig;
class ZavuvivivuTypeDependent;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq {

class auto_file;

// Symbol names of native code.
struct Mangler {
  // "", ".epl.normal.", ".epl.profiling." by index.
  static const char* const prefixes[3];
  // escape: each of _ : blank , ( ) < > [ ] becomes "_", its two upper-case
  // hexadecimal digits and "_" (one pass per character, in that order, so
  // underscores put in by later passes stay); then the prefix of index.
  // Without escape the text is returned unchanged.
  static std::string mangle(const std::string& text, unsigned index, bool escape);
};

class LLVMModule : public zavuvivivu::LLVMModule {
 public:
  // Engine address symbols of the module: name -> address.
  using Symbols = std::map<std::string, const void*>;

  // Both modules in the process's context, with the target's data layout and
  // triple; "temporary" names a scratch module.
  explicit LLVMModule(const char* name);
  ~LLVMModule() override;
  LLVMModule(const LLVMModule&) = delete;
  LLVMModule& operator=(const LLVMModule&) = delete;

  // Process-wide set-up, once, after LLVM's X86 target has been initialised:
  // the target machine, the platform identity, the cache (when configured:
  // its directory must belong to the engine's user and be writable by no one
  // else) and the maths library. Throws std::runtime_error when any of them
  // fails (a missing target machine included).
  static void initialise(const zavuvivivu::ZavuvivivuConfig& config);
  static bool initialised();

  // Compiles the module pair and binds the type's actions; a type without
  // actions frees its modules and gets no library. Throws
  // std::runtime_error for compile, link and load failures (after one retry
  // that ignores the cache) and for a missing entry symbol.
  void build(zavuvivivu::ZavuvivivuTypeDependent* type) override;

  // The compile pipeline: each module (cached or optimised and emitted) into
  // one shared library linked with the symbol-table object of symbols, then
  // loaded. source is hashed for the cache; type (null for the maths module)
  // gives dependencies to import and loop checks; prefix starts the names of
  // the files. Returns the library handle.
  static void* compileToDLL(const std::string& name, std::initializer_list<llvm::Module*> modules, const char* source,
                            unsigned long length, zavuvivivu::ZavuvivivuTypeDependent* type,
                            const std::string& prefix, const Symbols& symbols);

  // Both streams' functions named by mangling name with escaping; the pair
  // is empty when either is missing.
  std::pair<llvm::Function*, llvm::Function*> getFunction(llvm::StringRef name) const;
  // Index 0 without prefix, else 1 (normal) or 2 (profiling).
  static std::string mangleName(const llvm::Twine& text, bool profiling, bool escape, bool withPrefix);

  // The bitcode of one stream's module, written on first request; empty
  // when the module is gone.
  const std::string& getSerialised(bool profiling);
  // A new module parsed from that bitcode; null when there is none.
  std::unique_ptr<llvm::Module> getDeserialised(bool profiling);

  // Links the definitions of source that destination needs, as
  // available_externally (for inlining only). True on failure.
  static bool link(llvm::Module& destination, std::unique_ptr<llvm::Module> source);

  // Parses, optimises and loads the maths module; called by initialise.
  static void compileClangFunctions();

  // Writes module as an object file into file.
  static void writeObjectFile(llvm::Module& module, auto_file& file);

  // --- access for the builder and the tests ---
  llvm::Module* getModule(bool profiling) const { return profiling ? profiling_.get() : normal_.get(); }
  const std::string& getName() const { return name_; }
  void* getLibrary() const { return library_; }
  Symbols& symbols() { return symbols_; }
  llvm::Function*& checkFunction(bool profiling) { return checkFunction_[profiling ? 1 : 0]; }

  // The process's one LLVM context.
  static llvm::LLVMContext& globalContext();
  // The target machine made by initialise (null before).
  static llvm::TargetMachine* targetMachine();
  // The maths module after its compilation (null before).
  static llvm::Module* clangModule();

  static const char* const dataLayoutStr;
  static const char* const targetTripleStr;

  // --- exception-table timing (after loads) ---
  // Counts one load; when more than the limit have been counted, times one
  // exception with measure (milliseconds), throws one more, scales the limit
  // (at most 49 ms doubles it, 501 ms or more halves it while it is at
  // least 50) and starts counting again.
  static void countLoadedLibrary(unsigned long (*measure)());
  static uint32_t exceptionTableRegisteredCount;
  static uint32_t exceptionTableRegisteredCountLimit;

  // --- the compiled-code cache ---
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
  // programs and file tried, in that order.
  static void identifyPlatform(const std::string& cpuinfo = "/proc/cpuinfo",
                               const std::string& lsbRelease = "/usr/bin/lsb_release",
                               const std::string& redhatRelease = "/etc/redhat-release",
                               const std::string& uname = "/bin/uname");
  // Creates (0700) or checks the cache directory and opens its index.
  static void openCache();
  // Closes the index (tests; the engine keeps it for the process).
  static void closeCache();
  // The 64 hexadecimal digits of SHA3-256 over source and the texts of the
  // type's dependencies that have native modules, in name order.
  static std::string cacheHash(const std::string& compiledName, const char* source, unsigned long length,
                               zavuvivivu::ZavuvivivuTypeDependent* type);
  // The file name recorded for key and hash; empty on a miss.
  static std::string cacheLookup(const std::string& key, const std::string& hash);
  // Whether the object bytes have the digest recorded for the file name.
  static bool cacheFileIntact(const std::string& filename, const std::string& bytes);
  // Logs the near misses and the reason for recompiling.
  static void cacheReportMiss(const std::string& compiledName, const std::string& key, const std::string& hash,
                              bool fileUnusable);
  // Records the object file written at path with its bytes' digest.
  static void cacheRecord(const std::string& key, const std::string& hash, const std::string& path,
                          const std::string& bytes);

 private:
  // Optimises one module; type given: with loop checks of the module at
  // position (0 normal, 1 profiling).
  static void optimise(llvm::Module& module, zavuvivivu::ZavuvivivuTypeDependent* type, unsigned position);
  // Imports the dependencies' definitions and the maths functions.
  static void importDefinitions(llvm::Module& module, zavuvivivu::ZavuvivivuTypeDependent* type, bool profiling);

  std::unique_ptr<llvm::Module> normal_;
  std::unique_ptr<llvm::Module> profiling_;
  std::string name_;
  std::string serialisedNormal_;
  std::string serialisedProfiling_;
  Symbols symbols_;
  void* library_ = nullptr;
  llvm::Function* checkFunction_[2] = {nullptr, nullptr};
};

}  // namespace com::veloq

#endif
