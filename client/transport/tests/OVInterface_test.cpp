// The bridge to the messaging product: its configuration from realms and
// from "ov." properties files, and the loading of and forwarding to a
// stand-in bridge library (support/FakeOVLibrary.cpp).
//
// The library loads once per process, so every test that loads it runs in
// a child process of its own.
#include "transport/OVInterface.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../../threads/tests/ProcessLogCapture.h"
#include "support/FakeOVLibrary.h"
#include "transport/OVApplication.h"
#include "transport/OVConfiguration.h"
#include "vqcommon/vq_library.h"

namespace com::veloq::engine_ov {
namespace {

using testing::FakeOVState;

// The smallest application the bridge accepts: no subscriptions, no callbacks, no queued events.
// The tests only need its address, which the forwarding test compares with the one the library
// received.
class NoApplication : public OVApplication {
 public:
  bool subscribedToChannel(const std::string&) override { return false; }
  message::ConnectionCallbackInterface* getConnectionCallbacks() override { return nullptr; }
  uint64_t eventsQueuedForSender(message::MessageSenderInterface*) override { return 0; }
};

// A folder for the test's files, removed with its content at the end.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = ::testing::TempDir() + "vqov_XXXXXX";
    // mkdtemp replaces the six X in place, so it needs the writable buffer of pattern, and path_
    // is taken only afterwards. A constructor cannot use a fatal ASSERT, hence ADD_FAILURE.
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  // The quotes keep a temporary path with spaces as one shell argument.
  ~TempFolder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  // Returns the full path of the new file. The stream is a temporary, destroyed at the end of its
  // statement, so the text is flushed and closed before a caller can open the file.
  std::string write(const std::string& name, const std::string& text) const {
    std::string file = path_ + "/" + name;
    std::ofstream(file) << text;
    return file;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Runs init() and gives back the text of its runtime_error, or "" when it succeeded, so one
// EXPECT_EQ covers both outcomes. Exceptions of other types pass through and fail the test.
std::string initFailure(OVInterface& bridge) {
  try {
    bridge.init();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

bool logged(const ::com::veloq::testing::CapturingLogger& log, const std::string& line) { return log.contains(line); }

// Loads the stand-in library under its own name, so that the bridge's load
// of "libvqov.so" finds it, and answers its state.
FakeOVState& loadFakeLibrary() {
  // Must run before the bridge's init(), which would otherwise search for the real library. The
  // handle is never closed, so the library and the state inside it stay valid until the child
  // process ends.
  void* handle = dlopen(VQ_TEST_LIBVQOV, RTLD_NOW | RTLD_GLOBAL);
  if (handle == nullptr) throw std::runtime_error(dlerror());
  auto state = reinterpret_cast<testing::FakeOVStateFunction>(dlsym(handle, "fakeOVState"));
  return *state();
}

// Runs body in a child process and expects it to end without a failure.
template <typename Body>
void inChildProcess(Body body) {
  // In this style the child starts the test binary afresh and runs only the current test, so it
  // inherits no loaded library and no threads. Code placed before the call of inChildProcess would
  // run in both processes, so the tests keep their whole content in body.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        body();
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// --- configuration ---

TEST(OVConfigurationTest, DefaultsAndRealms) {
  OVConfiguration configuration("realm1,realm2");
  EXPECT_EQ(configuration.getRNames(), "realm1,realm2");
  EXPECT_EQ(configuration.getSessionPoolSize(), 8);
  EXPECT_EQ(configuration.getUName(), "");
  EXPECT_EQ(configuration.getChannelLookupMode(), OVConfiguration::KIND_PRECREATE);
  EXPECT_EQ(configuration.getChannelPrefix(), "OV_");
  EXPECT_TRUE(configuration.getChannelEscaped());
  EXPECT_EQ(configuration.getChannelConnectionTTL(), 10000);
  // Realms given to the constructor do not mark the configuration as configured.
  EXPECT_FALSE(configuration.isConfigured());
}

// setIsNowConfigured() freezes the object: the prefix set before it stays "P_", and the later
// calls are ignored without an exception, which leaves pool size, TTL and realms at their
// defaults.
TEST(OVConfigurationTest, SettersChangeNothingOnceConfigured) {
  OVConfiguration configuration;
  configuration.setChannelPrefix("P_");
  configuration.setIsNowConfigured();
  configuration.setChannelPrefix("Q_");
  configuration.setSessionPoolSize("3");
  configuration.setChannelConnectionTTL("5000");
  configuration.setRNames("r");
  EXPECT_EQ(configuration.getChannelPrefix(), "P_");
  EXPECT_EQ(configuration.getSessionPoolSize(), 8);
  EXPECT_EQ(configuration.getChannelConnectionTTL(), 10000);
  EXPECT_EQ(configuration.getRNames(), "");
}

// One text for the session pool size. A text "/n" asks for the processor count cpus divided by n;
// for plain numbers cpus has no influence. warned tells a fallback to the default 8 apart from an
// accepted value.
struct PoolCase {
  const char* text;
  int cpus;
  int expected;
  bool warned;
};

class SessionPoolSizeTest : public ::testing::TestWithParam<PoolCase> {};

TEST_P(SessionPoolSizeTest, ReadsShareOrNumber) {
  auto& log = ::com::veloq::testing::processLogCapture();
  const PoolCase& c = GetParam();
  OVConfiguration configuration;
  // The processor count is passed in, so the results do not depend on the machine that runs the
  // test.
  configuration.setSessionPoolSize(c.text, c.cpus);
  EXPECT_EQ(configuration.getSessionPoolSize(), c.expected);
  // Comparing with c.warned checks both directions: a rejected text must log the warning that
  // quotes it, and an accepted one must not.
  EXPECT_EQ(logged(log, std::string("WARN OVConfiguration: Session pool size must be at least 1, not \"") + c.text +
                            "\". Setting to default 8"),
            c.warned);
}

// "/2" of 8 processors gives 4, while "/8" of 4 gives 4 / 8 = 0, which is below 1 and falls back
// to 8. Leading blanks are skipped and trailing letters ignored, so "12x" is 12. 9000000000 is cut
// to the largest int, 2147483647, but a number too long even for 64 bits is rejected and gives 8.
INSTANTIATE_TEST_SUITE_P(Texts, SessionPoolSizeTest,
                         ::testing::Values(PoolCase{"/2", 8, 4, false}, PoolCase{"0", 8, 8, true},
                                           PoolCase{"/0", 8, 8, true}, PoolCase{"/8", 4, 8, true},
                                           PoolCase{"/-2", 8, 8, true}, PoolCase{"/3000000000", 8, 8, true},
                                           PoolCase{"/", 8, 8, true}, PoolCase{"12x", 8, 12, false},
                                           PoolCase{"  7", 8, 7, false}, PoolCase{"-5", 8, 8, true},
                                           PoolCase{"word", 8, 8, true}, PoolCase{"2147483646", 8, 2147483646, false},
                                           PoolCase{"9000000000", 8, 2147483647, false},
                                           PoolCase{"99999999999999999999", 8, 8, true}));

TEST(OVConfigurationTest, PropertiesFileSetsEveryKey) {
  auto& log = ::com::veloq::testing::processLogCapture();
  TempFolder folder;
  // Every recognised setting gets a value that differs from its default, so a key that was not
  // read shows up below. The comment line, the deprecated key and the unknown key must not stop
  // the reading.
  std::string file = folder.write("ov.properties",
                                  "# the bridge\n"
                                  "ov.realms=nsp://host:9000\n"
                                  "ov.session.pool=3\n"
                                  "ov.security.user=alice\n"
                                  "ov.security.certificatefile=/certs/client.pem\n"
                                  "ov.security.certificatepassword=s3cret\n"
                                  "ov.security.truststorefile=/certs/ca.pem\n"
                                  "ov.channels.mode=autocreate\n"
                                  "ov.channels.prefix=X_\n"
                                  "ov.channels.escaped=FALSE\n"
                                  "ov.connection.ttl=2500\n"
                                  "ov.install.dir=/opt/ov\n"
                                  "ov.unknown=1\n");
  // processConfigFile hands over ownership of a new object, or null on failure, hence the
  // unique_ptr and the check before its first use.
  std::unique_ptr<OVConfiguration> configuration(OVConfiguration::processConfigFile(file));
  ASSERT_NE(configuration, nullptr);
  // The result comes back already frozen, so later setter calls cannot change what the file said.
  EXPECT_TRUE(configuration->isConfigured());
  EXPECT_EQ(configuration->getRNames(), "nsp://host:9000");
  EXPECT_EQ(configuration->getSessionPoolSize(), 3);
  EXPECT_EQ(configuration->getUName(), "alice");
  EXPECT_EQ(configuration->getCertPath(), "/certs/client.pem");
  EXPECT_EQ(configuration->getPassword(), "s3cret");
  EXPECT_EQ(configuration->getCAPath(), "/certs/ca.pem");
  EXPECT_EQ(configuration->getChannelLookupMode(), OVConfiguration::KIND_AUTOCREATE);
  EXPECT_EQ(configuration->getChannelPrefix(), "X_");
  // The default is true, so this false can only come from the file, where it is written in
  // capitals.
  EXPECT_FALSE(configuration->getChannelEscaped());
  EXPECT_EQ(configuration->getChannelConnectionTTL(), 2500);

  // Ordinary settings are logged with their value. An unknown key only causes a warning.
  EXPECT_TRUE(logged(log, "INFO OVConfiguration: Input value - Set OV property ov.security.user=alice"));
  EXPECT_TRUE(logged(log, "WARN OVConfiguration: Unknown OV property ov.unknown=1"));
  EXPECT_TRUE(logged(log,
                     "WARN OVConfiguration: ov.install.dir property has been deprecated and will be ignored, "
                     "libraries will be loaded from VELOQ_HOME/../Orventis/cplus/lib/x86_64"));
  // The certificate password must not appear in any log line, although other settings are logged
  // with their values. The text of the comment line must not appear either.
  for (const std::string& line : log.lines()) {
    EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    EXPECT_EQ(line.find("the bridge"), std::string::npos) << line;
  }
}

// A bad value rejects only its own key: the default stays, a warning quotes the value, and a
// configuration is still returned. 999 is the largest TTL below the limit of 1000 ms.
TEST(OVConfigurationTest, BadValuesInFileKeepDefaultsWithWarnings) {
  auto& log = ::com::veloq::testing::processLogCapture();
  TempFolder folder;
  std::string file = folder.write("ov.properties",
                                  "ov.connection.ttl=999\n"
                                  "ov.channels.mode=sometimes\n"
                                  "ov.session.pool=0\n");
  std::unique_ptr<OVConfiguration> configuration(OVConfiguration::processConfigFile(file));
  ASSERT_NE(configuration, nullptr);
  EXPECT_EQ(configuration->getChannelConnectionTTL(), 10000);
  EXPECT_EQ(configuration->getChannelLookupMode(), OVConfiguration::KIND_PRECREATE);
  EXPECT_EQ(configuration->getSessionPoolSize(), 8);
  EXPECT_TRUE(logged(log,
                     "WARN OVConfiguration: Will not accept \"999\" as channel connection TTL; values less than 1000 "
                     "ms are likely to be unreliable, ignoring"));
  EXPECT_TRUE(logged(log,
                     "WARN OVConfiguration: Ignoring unrecognised value \"sometimes\" - ov.channels.mode should be "
                     "one of mixed, precreate, autocreate; will use precreate"));
  EXPECT_TRUE(logged(log, "WARN OVConfiguration: Session pool size must be at least 1, not \"0\". Setting to default 8"));
}

TEST(OVConfigurationTest, MissingOrEmptyFilesGiveNoConfiguration) {
  auto& log = ::com::veloq::testing::processLogCapture();
  TempFolder folder;
  EXPECT_EQ(OVConfiguration::processConfigFile(""), nullptr);
  EXPECT_EQ(OVConfiguration::processConfigFile(folder.path() + "/absent"), nullptr);
  EXPECT_TRUE(logged(log, "FATAL OVConfiguration: No Orventis configuration file found"));
  // A file whose only key stands inside a named section counts as having no configuration, just
  // like an empty file.
  EXPECT_EQ(OVConfiguration::processConfigFile(folder.write("named", "[section]\nov.realms=x\n")), nullptr);
  EXPECT_EQ(OVConfiguration::processConfigFile(folder.write("empty", "")), nullptr);
}

// --- the bridge without its library ---

TEST(OVInterfaceTest, NeitherRealmsNorFileLoadsNothing) {
  auto& log = ::com::veloq::testing::processLogCapture();
  NoApplication application;
  // Null realms and an empty file name both mean "not given". init() then succeeds without loading
  // or logging anything, and isInitialised() stays false, so success of init() alone does not
  // prove that the bridge is usable.
  OVInterface bridge(nullptr, "", &application);
  EXPECT_EQ(initFailure(bridge), "");
  EXPECT_FALSE(bridge.isInitialised());
  EXPECT_TRUE(log.lines().empty());
  // This holds only because the tests that load the library do so in child processes; a load in
  // this process would break it for the tests that follow.
  EXPECT_TRUE(vq_assertUnloadedLibrary("libvqov.so"));
}

// Both errors arise before the library is loaded, so this test can run in the main process. Realms
// together with a file are refused, and a file that yields no configuration is an error here,
// unlike a file that was not given.
TEST(OVInterfaceTest, ConfigurationErrorsBeforeLoading) {
  TempFolder folder;
  NoApplication application;
  OVInterface both("realm", folder.write("ov.properties", "ov.realms=x\n"), &application);
  EXPECT_EQ(initFailure(both), "OV interface - Cannot configure OV with both rnames and a OV properties file");
  OVInterface named(nullptr, folder.write("named", "[section]\nov.realms=x\n"), &application);
  EXPECT_EQ(initFailure(named), "OV interface - Failed to process config file");
  EXPECT_TRUE(vq_assertUnloadedLibrary("libvqov.so"));
}

// The static operations may be called while no bridge is initialised: they return without an
// exception, and flushCache answers "". The same goes for close() on a bridge whose init() was
// never called.
TEST(OVInterfaceTest, ClassWideOperationsBeforeInitDoNothing) {
  OVInterface::channelLookup("channel", true);
  EXPECT_EQ(OVInterface::flushCache({"a"}), "");
  NoApplication application;
  OVInterface bridge("realm", "", &application);
  bridge.close();
}

TEST(OVInterfaceTest, MissingLibraryNamesThePath) {
  inChildProcess([] {
    auto& log = ::com::veloq::testing::processLogCapture();
    // Without VELOQ_HOME the error ends with the hint about the library path instead of the one
    // about the installation folder. The change of the environment ends with the child.
    unsetenv("VELOQ_HOME");
    NoApplication application;
    OVInterface bridge("realm", "", &application);
    std::string failure = initFailure(bridge);
    // rfind with position 0 tests for a prefix. The middle of the message comes from the system's
    // loader and varies, so only the library's name is looked for in it.
    EXPECT_EQ(failure.rfind("OV interface - Cannot load OV library or a library it depends on - ", 0), 0u) << failure;
    EXPECT_NE(failure.find("libvqov.so"), std::string::npos) << failure;
    EXPECT_TRUE(failure.ends_with(" (check you have vqov and the correct OV libraries in your path)")) << failure;
    EXPECT_TRUE(logged(log, "WARN OV interface: Failed to load OV libraries - check if you have added OV to the "
                            "LD_LIBRARY_PATH"));
  });
}

TEST(OVInterfaceTest, MissingLibraryWithInstallationPointsThere) {
  inChildProcess([] {
    TempFolder folder;
    // The installation is looked up at VELOQ_HOME/../Orventis, so home must exist as a sibling of
    // that folder for ".." to resolve. The library folder is left empty: loading still fails, but
    // the hint now points to it.
    std::string home = folder.path() + "/home";
    std::system(("mkdir -p '" + folder.path() + "/Orventis/cplus/lib/x86_64' '" + home + "'").c_str());
    setenv("VELOQ_HOME", home.c_str(), 1);
    NoApplication application;
    OVInterface bridge("realm", "", &application);
    EXPECT_TRUE(initFailure(bridge).ends_with(
        " (check that VELOQ_HOME/../Orventis/cplus/lib/x86_64 contains the OV lib*.so files)"));
  });
}

TEST(OVInterfaceTest, MissingInstallationIsWarnedAbout) {
  inChildProcess([] {
    auto& log = ::com::veloq::testing::processLogCapture();
    setenv("VELOQ_HOME", "/nonexistent/veloq", 1);
    NoApplication application;
    OVInterface bridge("realm", "", &application);
    // The returned text is dropped on purpose, since only the warning about the folder matters
    // here.
    initFailure(bridge);
    EXPECT_TRUE(logged(log,
                       "WARN OV interface: Orventis installation does not exist at "
                       "/nonexistent/veloq/../Orventis/cplus/lib/x86_64, this may cause OV library loading to fail"));
  });
}

// --- the bridge over the stand-in library ---

TEST(OVInterfaceTest, ForwardsToTheLibrarysImplementation) {
  inChildProcess([] {
    auto& log = ::com::veloq::testing::processLogCapture();
    FakeOVState& state = loadFakeLibrary();
    NoApplication application;
    auto bridge = std::make_unique<OVInterface>("r1,r2", "", &application);
    ASSERT_EQ(initFailure(*bridge), "");
    EXPECT_TRUE(bridge->isInitialised());
    EXPECT_EQ(state.application, &application);
    EXPECT_EQ(state.realms, "r1,r2");
    EXPECT_TRUE(logged(log,
                       "WARN Support for using Orventis from the VUD is deprecated. Please use <veloq> instead of "
                       "<orventis> in your adapter configuration file."));
    for (const std::string& line : log.lines()) EXPECT_EQ(line.find("mismatch"), std::string::npos) << line;

    OVInterface::channelLookup("", true);
    OVInterface::channelLookup("prices", true);
    OVInterface::channelLookup("orders", false);
    EXPECT_EQ(OVInterface::flushCache({}), "");
    EXPECT_EQ(OVInterface::flushCache({"a", "b"}), "");
    bridge->close();
    // The list is compared as a whole, so calls that were not forwarded show too: the lookup of
    // the empty name left no entry. The empty list is recorded as "flush []", and {"a", "b"} as
    // "flush [a]", with the first name only.
    EXPECT_EQ(state.recorded(), (std::vector<std::string>{"init", "lookup prices sending", "lookup orders receiving",
                                                          "flush []", "flush [a]", "close"}));

    // The first bridge is closed but not yet destroyed, and that still blocks a second init().
    OVInterface second("r3", "", &application);
    EXPECT_EQ(initFailure(second), "OV interface - Cannot initialise the OV interface twice");
    // Destroying the bridge releases the implementation. A lookup after that is dropped, so
    // "destroyed" stays the last record.
    bridge.reset();
    EXPECT_EQ(state.liveImplementations, 0);
    OVInterface::channelLookup("late", true);
    EXPECT_EQ(state.recorded().back(), "destroyed");
  });
}

TEST(OVInterfaceTest, VersionMismatchOnlyWarns) {
  inChildProcess([] {
    auto& log = ::com::veloq::testing::processLogCapture();
    FakeOVState& state = loadFakeLibrary();
    // Must be set before init(), which compares the versions.
    state.version = "0.0.1";
    NoApplication application;
    OVInterface bridge("realm", "", &application);
    EXPECT_EQ(initFailure(bridge), "");
    EXPECT_TRUE(logged(log, std::string("WARN OV interface - OV library version mismatch; expecting ") +
                                OVInterface::expectedLibraryVersion() +
                                ", got 0.0.1 - compatability only guaranteed for expected version"));
  });
}

TEST(OVInterfaceTest, NullFactoryFails) {
  inChildProcess([] {
    // Set before init(), which must report a library without a factory as an error instead of
    // using the null pointer.
    loadFakeLibrary().nullFactory = true;
    NoApplication application;
    OVInterface bridge("realm", "", &application);
    EXPECT_EQ(initFailure(bridge), "OV interface - Null factory");
  });
}

// When the implementation's own init fails, the bridge destroys it, puts its prefix before the
// message and stays uninitialised. The lookup afterwards leaves no record, so nothing is forwarded
// to the destroyed object.
TEST(OVInterfaceTest, FailedInitReleasesTheImplementation) {
  inChildProcess([] {
    FakeOVState& state = loadFakeLibrary();
    state.initFailure = "no realm answers";
    NoApplication application;
    OVInterface bridge("realm", "", &application);
    EXPECT_EQ(initFailure(bridge), "OV interface - no realm answers");
    EXPECT_FALSE(bridge.isInitialised());
    EXPECT_EQ(state.liveImplementations, 0);
    OVInterface::channelLookup("prices", true);
    EXPECT_EQ(state.recorded(), (std::vector<std::string>{"init", "destroyed"}));
  });
}

TEST(OVInterfaceTest, ImplementationFailuresAreRethrownAsOurs) {
  inChildProcess([] {
    FakeOVState& state = loadFakeLibrary();
    NoApplication application;
    OVInterface bridge("realm", "", &application);
    ASSERT_EQ(initFailure(bridge), "");
    // Set only after a successful init(), so the failure comes from a forwarded call. It must
    // arrive as a runtime_error with the bridge's prefix before the library's text.
    state.lookupFailure = "channel refused";
    try {
      OVInterface::channelLookup("prices", true);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "OV interface - channel refused");
    }
  });
}

// A close running while another thread destroys the bridge keeps the
// implementation alive until the close has returned.
TEST(OVInterfaceTest, CloseKeepsTheImplementationDuringConcurrentDestruction) {
  inChildProcess([] {
    FakeOVState& state = loadFakeLibrary();
    NoApplication application;
    // Held by pointer so that the test can choose the moment of destruction.
    auto bridge = std::make_unique<OVInterface>("realm", "", &application);
    ASSERT_EQ(initFailure(*bridge), "");
    // A second object closes; the first is destroyed meanwhile.
    OVInterface other(nullptr, "", &application);
    // Set before the thread starts; otherwise close() could return before the bridge is destroyed,
    // and nothing would overlap.
    state.holdClose = true;
    // other was never initialised itself. Its close() still reaches the implementation, because
    // that is shared by the whole class.
    std::thread closer([&] { other.close(); });
    while (!state.inClose) std::this_thread::yield();
    // Drops the bridge's hold on the implementation while close() is still inside it. The closing
    // thread must have its own hold, so one implementation is still alive.
    bridge.reset();
    EXPECT_EQ(state.liveImplementations, 1);
    // Has to come before join(), which would otherwise wait forever for the held close().
    state.holdClose = false;
    closer.join();
    // With close() returned and the thread joined, the last hold is gone. The records confirm the
    // order: "destroyed" comes after "close".
    EXPECT_EQ(state.liveImplementations, 0);
    EXPECT_EQ(state.recorded(), (std::vector<std::string>{"init", "close", "destroyed"}));
  });
}

}  // namespace
}  // namespace com::veloq::engine_ov
