// C++ ROZ plug-ins built on the header library epl_plugin.h, and the
// import and signature machinery around them.
//
// - An (integer, integer) -> integer method of the plug-in, called as the
//   interpreter calls a method (CMPluginMethodNew::methodImplementation:
//   arguments to connectivity values, the call scope, the library's call
//   entry, the result parsed back), 1,000,000 times, against the same loop
//   calling the library's vq_epl_call_function_EplTestPlugin directly with
//   a prepared argument list.
// - ZavuvivivuPluginType::get of the loaded plug-in against
//   NameStore::lookupLocked of the same key, both under the name store
//   lock.
// - MethodDataParser over the table plug-in's 80 signature texts against
//   TypeGetter alone on the same texts (with their final "@" removed).
//
// The plug-in is the tests' library (engine/plugins/tests/eplplugin/),
// opened by path so that the import by name finds it.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "compiler/TypeGetter.h"
#include "connectivity/data_t.h"
#include "connectivity/list_t.h"
#include "plugins/CMPluginMethodNew.h"
#include "plugins/MethodDataParser.h"
#include "plugins/ZavuvivivuCppPluginType.h"
#include "plugins/ZavuvivivuEPLPluginBinding.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuType.h"
#include "vqcommon/vq_library.h"
#include "vqcommon/vq_memory.h"

namespace com::veloq::zavuvivivu {
namespace {

using com::tarnwell::connectivity10_11_1::data_t;
using com::tarnwell::connectivity10_11_1::list_t;

// The table plug-in's signature texts, in its registration order.
const char* const kTableSignatures[] = {
    "action<string> returns integer",
    "action<string> returns integer",
    "action<string> returns integer",
    "action<string,string> returns integer",
    "action<string,string> returns integer",
    "action<string,string> returns integer",
    "action<string> returns boolean",
    "action<string> returns boolean",
    "action<string> returns chunk",
    "action<string,string,boolean,integer>",
    "action<string,string,boolean> returns boolean",
    "action<>",
    "action<> returns chunk",
    "action<integer>",
    "action<string,integer> returns integer",
    "action<integer> returns integer",
    "action<string> returns sequence<string>",
    "action<chunk,string> returns boolean",
    "action<chunk, string> returns chunk",
    "action<chunk,float> returns integer",
    "action<chunk,string> returns integer",
    "action<chunk,float>",
    "action<chunk,string> returns integer",
    "action<chunk> returns string",
    "action<chunk,string,sequence<string>,sequence<string>,boolean,boolean,float> returns integer",
    "action<chunk,string,sequence<string>,sequence<string>,boolean,boolean,string,string,string,string,float> returns "
    "integer",
    "action<chunk,string,string,sequence<string>,sequence<string>,boolean,boolean,string,string,string,string,float> "
    "returns integer",
    "action<chunk> returns integer",
    "action<chunk,integer> returns string",
    "action<chunk,integer> returns string",
    "action<chunk,integer> returns string",
    "action<chunk,integer> returns integer",
    "action<chunk,integer> returns integer",
    "action<chunk,integer,integer> returns string",
    "action<chunk,integer,integer> returns string",
    "action<chunk, string> returns chunk@",
    "action<chunk, string> returns chunk@",
    "action<chunk, string>@",
    "action<chunk>",
    "action<chunk, string> returns boolean@",
    "action<chunk> returns integer",
    "action<chunk> returns chunk",
    "action<chunk, float> returns integer",
    "action<chunk, string> returns integer",
    "action<chunk> returns string",
    "action<chunk> returns string",
    "action<chunk, integer>",
    "action<chunk, integer>",
    "action<chunk, string> returns integer",
    "action<chunk> returns boolean",
    "action<chunk> returns string",
    "action<chunk> returns chunk",
    "action<chunk,sequence<string>,integer> returns integer",
    "action<chunk>",
    "action<chunk, integer> returns sequence<string>",
    "action<chunk>",
    "action<chunk, chunk>",
    "action<chunk>",
    "action<chunk, float> returns boolean",
    "action<chunk, float>",
    "action<chunk, float> returns boolean",
    "action<chunk, float>",
    "action<chunk> returns string",
    "action<chunk> returns boolean",
    "action<chunk, string> returns boolean@",
    "action<chunk, string> returns integer@",
    "action<chunk, string> returns float@",
    "action<chunk, string> returns string@",
    "action<chunk, string> returns decimal@",
    "action<chunk, string, boolean>@",
    "action<chunk, string, integer>@",
    "action<chunk, string, float>@",
    "action<chunk, string, string>@",
    "action<chunk, string>@",
    "action<chunk, string, decimal>@",
    "action<chunk> returns string",
    "action<chunk> returns string",
    "action<chunk, string> returns string@",
    "action<chunk> returns sequence<string>",
    "action<chunk, sequence<string>, sequence<string> >",
};

using CallEntry = bool (*)(void*, void*, trw_underlying_vector_t, trw_underlying_data_t*);

// The plug-in imported once for the whole run.
struct ImportedPlugin {
  // The steps depend on each other: the types must exist and the library must be open before the
  // import by name. If any pointer came back null, the benchmarks could not run, because they use
  // the fields without testing them.
  ImportedPlugin() {
    NameStore::makingBuiltins = false;
    // The guard keeps the type system from being set up a second time when something else in the
    // process has already done it.
    if (!ZavuvivivuType::typesInitialised()) ZavuvivivuType::initialiseTypes();
    // The handle comes back through the first argument and the return value is a separate
    // allocation that belongs to the caller, hence the vq_free around both library calls.
    vq_free(vq_loadLibraryUTF8(&library, VQ_BENCH_EPL_PLUGIN));
    void* entry = nullptr;
    vq_free(vq_findLibrarySymbol(&entry, library, "vq_epl_call_function_EplTestPlugin"));
    // The symbol arrives as an untyped pointer, so the compiler cannot check it against CallEntry.
    // The alias has to be kept in step with the entry's real parameter list by hand.
    call = reinterpret_cast<CallEntry>(entry);
    // Held to the end of the constructor, so that one lock covers both the import and the routine
    // lookup.
    NameStore::Locker locked;
    // The cast gives null for a type of another kind, and the next line dereferences the result,
    // so the name has to resolve to a C++ plug-in type.
    type = dynamic_cast<ZavuvivivuCppPluginType*>(ZavuvivivuPluginType::get("EplTestPlugin", nullptr));
    add = dynamic_cast<CMPluginMethodNew*>(type->getRoutine("add"));
  }

  // Nothing closes this handle. The call pointer below leads into the library's code, so it must
  // stay open for as long as benchmarks run.
  void* library = nullptr;
  // Used by the direct-call loop only; the interpreter's path finds its own way to the library
  // through add.
  CallEntry call = nullptr;
  ZavuvivivuCppPluginType* type = nullptr;
  CMPluginMethodNew* add = nullptr;
};

// The first caller pays for the import, whichever benchmark that is, so a filtered run works too.
// That first call takes the name store lock itself, which is why the benchmarks below call this
// before they create their own Locker.
ImportedPlugin& imported() {
  static auto* plugin = new ImportedPlugin();  // lives for the run
  return *plugin;
}

// Each result is added to sum and sum supplies the next first argument, so every call depends on
// the one before it and none can be dropped or reordered.
void BM_EplPluginMethod_IntegerCall(benchmark::State& state) {
  CMPluginMethodNew* add = imported().add;
  ZavuvivivuValue args[2];
  int64_t sum = 0;
  for (auto _ : state) {
    // The mask keeps the argument between 0 and 255 however large sum grows: a sum of 511 passes
    // 255, and a sum of 512 passes 0.
    args[0] = ZavuvivivuValue::fromInt(sum & 0xFF);
    args[1] = ZavuvivivuValue::fromInt(1);
    sum += add->methodImplementation(nullptr, args).second.i;
    benchmark::DoNotOptimize(sum);
  }
}
// The count is fixed here and in the direct-call benchmark, so that both run the same sequence of
// operands for the same length instead of a length chosen by the library.
BENCHMARK(BM_EplPluginMethod_IntegerCall)->Iterations(1000000);

// Instance, wrapper and argument list are fetched or built before the loop. What is timed is the
// replacement of one argument, the entry itself and the reading of the raw result.
void BM_EplCallEntry_IntegerCall(benchmark::State& state) {
  ImportedPlugin& plugin = imported();
  void* instance = plugin.type->getBinding()->getInstance();
  void* wrapper = plugin.add->getWrapper();
  list_t arguments;
  // This zero only creates the slot; the loop overwrites it before the first call. The second
  // argument stays 1 for the whole run.
  arguments.emplace_back(0L);
  arguments.emplace_back(1L);
  int64_t sum = 0;
  for (auto _ : state) {
    // Uses the same mask as the interpreter loop, so as long as the results agree both loops pass
    // the same operands.
    arguments[0] = data_t(static_cast<long>(sum & 0xFF));
    trw_underlying_data_t result;
    plugin.call(instance, wrapper, arguments.raw(), &result);
    // The payload is read as an integer without a look at the result's type. That holds because
    // the method returns an integer, which owns no memory; a string or list result would also have
    // to be released on each pass.
    sum += result.payload.integer;
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_EplCallEntry_IntegerCall)->Iterations(1000000);

void BM_ZavuvivivuPluginType_GetLoaded(benchmark::State& state) {
  // Called for its effect alone: the plug-in is already loaded when timing starts, so the loop
  // measures finding it and not importing it.
  imported();
  const std::string name = "EplTestPlugin";
  // Taken once outside the loop, so the cost of locking is in neither this figure nor that of the
  // plain lookup.
  NameStore::Locker locked;
  for (auto _ : state) benchmark::DoNotOptimize(ZavuvivivuPluginType::get(name, nullptr));
}
BENCHMARK(BM_ZavuvivivuPluginType_GetLoaded);

void BM_NameStore_LookupLocked(benchmark::State& state) {
  imported();
  // The full key, prefix included, is spelled out in advance, so the loop times the lookup without
  // any joining of strings.
  const std::string key = ".plugins.EplTestPlugin";
  NameStore::Locker locked;
  for (auto _ : state) benchmark::DoNotOptimize(NameStore::lookupLocked(key.c_str(), true));
}
BENCHMARK(BM_NameStore_LookupLocked);

// One iteration goes through the whole table, so the reported time is for all the signatures
// together. The TypeGetter benchmark counts the same way, which lets the two be compared directly.
void BM_MethodDataParser_TableSignatures(benchmark::State& state) {
  ZavuvivivuCppPluginType* scope = imported().type;
  NameStore::Locker locked;
  for (auto _ : state) {
    for (const char* signature : kTableSignatures) {
      // Only the signature varies. The name is a placeholder and the last two fields are null and
      // zero, since the loop asks the parser for nothing but the return type.
      const VeloqEPLMethodData record{"m", signature, nullptr, 0};
      MethodDataParser parsed(&record, scope);
      benchmark::DoNotOptimize(parsed.getReturnType());
    }
  }
}
BENCHMARK(BM_MethodDataParser_TableSignatures);

// The texts are copied and trimmed before the loop, so that work is not timed. The parser
// benchmark, in contrast, gets the signatures with their final "@" still on.
void BM_TypeGetter_TableSignatures(benchmark::State& state) {
  ZavuvivivuCppPluginType* scope = imported().type;
  std::vector<std::string> texts;
  for (const char* signature : kTableSignatures) {
    std::string text(signature);
    // For example "action<chunk, string>@" becomes "action<chunk, string>". Calling back() needs a
    // non-empty text, so the table must not contain an empty string.
    if (text.back() == '@') text.pop_back();
    texts.push_back(text);
  }
  NameStore::Locker locked;
  for (auto _ : state) {
    for (const std::string& text : texts) {
      // The pointer from c_str() stays valid because texts is not changed once the loop has
      // started.
      TypeGetter getter(text.c_str(), scope);
      benchmark::DoNotOptimize(getter.get());
    }
  }
}
BENCHMARK(BM_TypeGetter_TableSignatures);

}  // namespace
}  // namespace com::veloq::zavuvivivu

BENCHMARK_MAIN();
