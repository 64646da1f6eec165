// epl_plugin: the plug-in side of the C++ ROZ plug-in interface, as a header
// library. A plug-in author writes one class with ordinary member
// functions, derives it from EPLPlugin<T>, lists its ROZ methods in a
// static initialize, and exports it with one macro; the zavuvivivu then
// loads "lib<import name>.so" and binds it.
//
//   class Counter : public com::veloq::epl10_11_1::EPLPlugin<Counter> {
//    public:
//     Counter() : EPLPlugin("Counter") {}
//     long add(long a, long b) { return a + b; }
//     static void initialize(com::veloq::epl10_11_1::MethodData<Counter>& methods) {
//       methods.add<&Counter::add>("add");   // "action<integer,integer> returns integer"
//     }
//   };
//   VQ_DECLARE_EPL_PLUGIN(Counter)
//
// The macro exports, with C names: vq_epl_get_plugin_name (the class name),
// vq_epl_api_version (4), and "vq_epl_initialize_plugin_",
// "vq_epl_free_plugin_metadata_", "vq_epl_create_plugin_",
// "vq_epl_destroy_plugin_" and "vq_epl_call_function_" followed by the class
// name. No exception leaves them: initialize and create log a failure at
// ERROR on a logger named after the plug-in ("Failed to initialize plugin
// <name> : <text>", "Failed to create plugin instance <name> : <text>", the
// forms without ": <text>" for exceptions that are not standard ones) and
// answer null; a failed call answers false with the exception's text, or
// "Unknown exception", as the result.
//
// The engine handle (epl_zavuvivivu.h) is the static EPLPlugin<T>::zavuvivivu,
// set by the initialize entry before any object of T exists.
//
// Thread safety: the engine loads, creates and destroys on one thread, never
// during calls; calls may run on several threads at once, and any locking
// is T's business.
#ifndef EPLPLUGIN_EPL_PLUGIN_H
#define EPLPLUGIN_EPL_PLUGIN_H

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "connectivity/sdk/Logger.h"
#include "eplplugin/VeloqEPLMethodData.h"
#include "eplplugin/epl_binding.h"
#include "eplplugin/epl_zavuvivivu.h"

namespace com::veloq::epl10_11_1 {

// The interface version the engine checks.
inline constexpr uint64_t kEPLApiVersion = 4;

// The base of every C++ ROZ plug-in class T.
template <typename T>
class EPLPlugin {
 public:
  // name: the plug-in's name; the logger's category and line prefix are
  // "plugins." + name.
  explicit EPLPlugin(const char* name) : logger(std::string("plugins.") + name) {}

  com::tarnwell::connectivity10_11_1::Logger logger;
  // The engine handle, shared by every object of T and by its chunks.
  static inline PersistentZavuvivivuInterface zavuvivivu;
};

namespace detail {

// ERROR on the logger named after the plug-in: what + " " + name, and
// " : " + the text of a standard exception.
inline void logFailure(const char* what, const char* name, std::exception_ptr caught) {
  com::tarnwell::connectivity10_11_1::Logger logger(name);
  try {
    std::rethrow_exception(caught);
  } catch (const std::exception& e) {
    logger.log<TRW_LOG_ERROR>("%s %s : %s", what, name, e.what());
  } catch (...) {
    logger.log<TRW_LOG_ERROR>("%s %s", what, name);
  }
}

// The bodies of the exported entry points of T (named name).
template <typename T>
struct Exports {
  static VeloqEPLMethodData* initialize(void* host, const char* name) {
    try {
      EPLPlugin<T>::zavuvivivu.setHost(host);
      MethodData<T> methods;
      T::initialize(methods);
      return methods.release();  // the table frees what it holds if this throws
    } catch (...) {
      logFailure("Failed to initialize plugin", name, std::current_exception());
      return nullptr;
    }
  }

  static void freeMetadata(VeloqEPLMethodData* records) {
    if (records == nullptr) return;
    for (VeloqEPLMethodData* record = records; record->wrapper != nullptr; ++record)
      std::free(const_cast<char*>(record->signature));
    delete[] records;
  }

  static void* create(const char* name) {
    try {
      return new T();
    } catch (...) {
      logFailure("Failed to create plugin instance", name, std::current_exception());
      return nullptr;
    }
  }

  static void destroy(void* plugin) { delete static_cast<T*>(plugin); }

  static bool call(void* plugin, void* wrapper, trw_underlying_vector_t arguments, trw_underlying_data_t* result) {
    *result = data_t().release();
    list_t lent(arguments);  // a view: the engine keeps and frees the list
    bool succeeded = true;
    data_t out;
    try {
      out = reinterpret_cast<Wrapper<T>>(wrapper)(*static_cast<T*>(plugin), lent);
    } catch (const std::exception& e) {
      succeeded = false;
      try {
        out = data_t(e.what());
      } catch (...) {
        out = data_t();
      }
    } catch (...) {
      succeeded = false;
      out = data_t("Unknown exception");
    }
    lent.release();
    *result = out.release();
    return succeeded;
  }
};

}  // namespace detail

}  // namespace com::veloq::epl10_11_1

#define VQ_EPL_EXPORT extern "C" __attribute__((visibility("default")))

// Exports the plug-in class T (a plain class name) to the engine.
#define VQ_DECLARE_EPL_PLUGIN(T)                                                                                      \
  VQ_EPL_EXPORT const char* vq_epl_get_plugin_name() { return #T; }                                                   \
  VQ_EPL_EXPORT uint64_t vq_epl_api_version() { return ::com::veloq::epl10_11_1::kEPLApiVersion; }                    \
  VQ_EPL_EXPORT ::com::veloq::epl10_11_1::VeloqEPLMethodData* vq_epl_initialize_plugin_##T(void* host) {              \
    return ::com::veloq::epl10_11_1::detail::Exports<T>::initialize(host, #T);                                        \
  }                                                                                                                   \
  VQ_EPL_EXPORT void vq_epl_free_plugin_metadata_##T(::com::veloq::epl10_11_1::VeloqEPLMethodData* records) {         \
    ::com::veloq::epl10_11_1::detail::Exports<T>::freeMetadata(records);                                              \
  }                                                                                                                   \
  VQ_EPL_EXPORT void* vq_epl_create_plugin_##T() { return ::com::veloq::epl10_11_1::detail::Exports<T>::create(#T); } \
  VQ_EPL_EXPORT void vq_epl_destroy_plugin_##T(void* plugin) {                                                        \
    ::com::veloq::epl10_11_1::detail::Exports<T>::destroy(plugin);                                                    \
  }                                                                                                                   \
  VQ_EPL_EXPORT bool vq_epl_call_function_##T(void* plugin, void* wrapper, trw_underlying_vector_t arguments,         \
                                              trw_underlying_data_t* result) {                                        \
    return ::com::veloq::epl10_11_1::detail::Exports<T>::call(plugin, wrapper, arguments, result);                    \
  }

#endif
