// A plug-in of the older C++ interface (eplplugin/VQ_Plugin.h) for the
// plug-in host's tests, built in variants by definitions:
//   TEST_VERSION=v          the version LibraryVersion and InitLibrary report
//   TEST_NO_LIBRARY_VERSION without LibraryVersion
//   TEST_INIT_RESULT=c      InitLibrary's result
//   TEST_SHUTDOWN_RESULT=c  ShutdownLibrary's result
//   TEST_CAPABILITIES=bits  with PluginGetCapabilities answering bits
//   TEST_GNU_UNIQUE         with a symbol that keeps the library mapped
#include <cstdint>

#include "TestDeprecatedPluginControl.h"
#include "eplplugin/VQ_Plugin.h"

#ifndef TEST_VERSION
#define TEST_VERSION 0x90000u
#endif
#ifndef TEST_INIT_RESULT
#define TEST_INIT_RESULT 0u
#endif
#ifndef TEST_SHUTDOWN_RESULT
#define TEST_SHUTDOWN_RESULT 0u
#endif

#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

TestDeprecatedPluginControl control;

void doNothing(const VQ_Context&, const VQ_TypeList&, VQ_Type&, VQ_TypeDiscriminator) {}

const char* const kInteger[] = {"integer", "integer"};
const char* const kNestedChunks[] = {"sequence<sequence<chunk>>"};

VQ_CppFunction methods[] = {
    {"add", &doNothing, 2, kInteger, "integer"},
    {"nested", &doNothing, 1, kNestedChunks, "void"},
};

}  // namespace

#ifdef TEST_GNU_UNIQUE
// A static of an inline function with default visibility is a GNU UNIQUE
// symbol: the loader keeps the library mapped once it is loaded.
__attribute__((visibility("default"))) inline int& uniqueCounter() {
  static int counter = 0;
  return counter;
}
TEST_EXPORT int testdeprecated_unique() { return ++uniqueCounter(); }
#endif

TEST_EXPORT TestDeprecatedPluginControl* testdeprecated_control() { return &control; }

#ifndef TEST_NO_LIBRARY_VERSION
TEST_EXPORT VQ_ErrorCode LibraryVersion(const VQ_Context&, uint32_t* version) {
  *version = TEST_VERSION;
  return 0;
}
#endif

#ifdef TEST_CAPABILITIES
TEST_EXPORT uint32_t PluginGetCapabilities(const VQ_Context&) { return TEST_CAPABILITIES; }
#endif

TEST_EXPORT VQ_ErrorCode InitLibrary(const VQ_Context&, uint32_t* version, uint32_t* count, VQ_CppFunction** table) {
  ++control.inits;
  control.flushesBeforeInit = control.flushes;
  *version = TEST_VERSION;
  *count = sizeof methods / sizeof methods[0];
  *table = methods;
  return TEST_INIT_RESULT;
}

TEST_EXPORT VQ_ErrorCode ShutdownLibrary(const VQ_Context&) {
  ++control.shutdowns;
  return TEST_SHUTDOWN_RESULT;
}

TEST_EXPORT void ThreadEnded(const VQ_Context&) { __atomic_add_fetch(&control.threadEnds, 1, __ATOMIC_RELAXED); }

TEST_EXPORT void FlushQueues() { ++control.flushes; }
