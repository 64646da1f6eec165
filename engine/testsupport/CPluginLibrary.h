// CPluginLibrary: what the tests and benchmarks of the host's C/C++ plug-in
// wrappers need around the test plug-in library
// (engine/connectivity/tests/plugins/TestPlugins.c):
//
//   testsupport::ConnectivityHostScope host;                 // the plug-ins' host
//   testsupport::CPluginLibrary library(VQ_TEST_PLUGIN_DIR);  // its record of calls
//   auto chain = std::make_shared<testsupport::TestChain>();
//   CodecC codec("p", "c1", "PassThrough", library.path, data_t(map_t()), chain);
//   EXPECT_EQ(library.calls(), "create p.c1;");
//
// ConnectivityHostScope makes the process's connectivity manager from an
// empty configuration, or from a configuration in an environment, and
// releases it at the end of the scope. TestChain is a
// chain with no elements of its own; SilentTransport a transport that
// answers every call and does nothing. RecordingSide is a next element in both
// directions that keeps the payload texts of the batches it is given, or
// throws a std::runtime_error with a chosen text.
//
// Thread safety: one test thread; RecordingSide keeps its texts under a lock.
#ifndef VQENGINE_TESTSUPPORT_CPLUGINLIBRARY_H
#define VQENGINE_TESTSUPPORT_CPLUGINLIBRARY_H

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "connectivity/PluginHostClasses.h"


namespace com::veloq::zavuvivivu::testsupport {

class RecordingEnvironment;

class ConnectivityHostScope {
 public:
  ConnectivityHostScope();
  // The manager from configuration (YAML text of the connectivity
  // sections) in environment, with its chain managers made and the channel
  // notifier ready; chains connect to the engine's callbacks that
  // environment hands out, or, when it has none, to callbacks that accept
  // nothing (no engine runs).
  ConnectivityHostScope(const std::string& configuration, RecordingEnvironment& environment);
  ~ConnectivityHostScope();
  static com::tarnwell::connectivity10_11_1::ConnectivityManager& manager();
  ConnectivityHostScope(const ConnectivityHostScope&) = delete;
  ConnectivityHostScope& operator=(const ConnectivityHostScope&) = delete;

 private:
  bool ownsNotifier_ = false;
};

class TestChain : public com::tarnwell::connectivity10_11_1::Chain {
 public:
  TestChain() : Chain("test") {}
  bool isHostShuttingDown() override { return false; }
};

class SilentTransport : public com::tarnwell::connectivity10_11_1::internal::Transport {
 public:
  SilentTransport() : Transport("t", "c") {}
  void start() override {}
  void hostReady() override {}
  void shutdown(bool) override {}
  void setNextTowardsHost(const std::shared_ptr<com::tarnwell::connectivity10_11_1::internal::HostSide>&) override {}
  void sendBatchTowardsTransport(com::tarnwell::connectivity10_11_1::Message*,
                                 com::tarnwell::connectivity10_11_1::Message*) override {}
};

class RecordingSide : public com::tarnwell::connectivity10_11_1::internal::HostSide,
                      public com::tarnwell::connectivity10_11_1::internal::TransportSide {
 public:
  using Message = com::tarnwell::connectivity10_11_1::Message;

  void sendBatchTowardsHost(Message* first, Message* end) override;
  void sendBatchTowardsTransport(Message* first, Message* end) override;

  // Every later batch throws std::runtime_error(text).
  void failWith(std::string text);
  // "host <payload>" or "transport <payload>" per message, oldest first.
  std::vector<std::string> texts();

 private:
  void keep(const char* direction, Message* first, Message* end);

  std::mutex mutex_;
  std::vector<std::string> texts_;
  std::string failure_;
};

// The "libraryName: <name>, directory: \"<dir>\"" pair of a connectivity
// plug-in entry (YAML flow form) for the library file "<dir>/lib<name>.so".
std::string pluginLibraryEntry(const std::string& libraryPath);

class CPluginLibrary {
 public:
  // directory: where the build put libvqtestplugins.so.
  explicit CPluginLibrary(const std::string& directory);

  // The library's libraryName and its path as the host builds it.
  static constexpr const char* kLibraryName = "vqtestplugins";
  const std::string directory;
  const std::string path;

  // The entry points called since the last clear, as "<entry> <name>.<chain>;".
  std::string calls() const;
  void clear() const;
  // Sends payload text towards the host from the library's plug-in object,
  // through the send function it was given; that function's answer.
  int sendTowardsHost(void* pluginObject, const char* text) const;
  // Sends count messages in one batch the same way, payload texts format
  // (printf) with the numbers 1 to count.
  int sendNumberedTowardsHost(void* pluginObject, const char* format, int count) const;
  // Has the library's chain manager object (made with a channelPrefix)
  // create and destroy count chains "<prefix><n>" through the chain C
  // functions; count, or -1 when one was refused.
  int managerChurn(void* managerObject, int count) const;
  // The host and chain pointers the plug-in object was made with.
  void* hostOf(void* pluginObject) const;
  void* chainOf(void* pluginObject) const;

 private:
  void* handle_;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
