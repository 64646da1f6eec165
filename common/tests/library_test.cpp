#include "vqcommon/vq_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../../client/threads/tests/RandomPause.h"
#include "vqcommon/vq_memory.h"

namespace {

std::string take(char* allocated) {
  std::string text = allocated != nullptr ? allocated : "<null>";
  vq_free(allocated);
  return text;
}

TEST(Library, MissingLibraryGivesLoaderMessage) {
  void* handle = reinterpret_cast<void*>(1);
  std::string error = take(vq_loadLibraryUTF8(&handle, "libvq-no-such-library.so"));
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(error, "libvq-no-such-library.so: cannot open shared object file: No such file or directory");
}

TEST(Library, LoadFindCallUnload) {
  void* handle = nullptr;
  ASSERT_EQ(vq_loadLibraryUTF8(&handle, "libm.so.6"), nullptr);
  ASSERT_NE(handle, nullptr);

  void* address = nullptr;
  ASSERT_EQ(vq_findLibrarySymbol(&address, handle, "cos"), nullptr);
  auto* cosine = reinterpret_cast<double (*)(double)>(address);
  EXPECT_EQ(cosine(0.0), 1.0);

  address = reinterpret_cast<void*>(1);
  std::string error = take(vq_findLibrarySymbol(&address, handle, "vq_no_such_symbol"));
  EXPECT_EQ(address, nullptr);
  EXPECT_NE(error.find("undefined symbol: vq_no_such_symbol"), std::string::npos) << error;

  EXPECT_EQ(vq_unloadLibrary(handle), nullptr);
}

// An installed program's libraries are in $VELOQ_HOME/lib: a bare name the
// loader's own search misses is opened from there, with the first search's
// error when neither holds it; a name with a folder is opened as given only.
TEST(Library, ABareNameIsAlsoLookedForInTheInstallationsLib) {
  void* libm = nullptr;
  ASSERT_EQ(vq_loadLibraryUTF8(&libm, "libm.so.6"), nullptr);
  void* cosine = nullptr;
  ASSERT_EQ(vq_findLibrarySymbol(&cosine, libm, "cos"), nullptr);
  Dl_info info{};
  ASSERT_NE(dladdr(cosine, &info), 0);
  char pattern[] = "/tmp/vq_home_XXXXXX";
  const std::string home = mkdtemp(pattern);
  std::filesystem::create_directory(home + "/lib");
  std::filesystem::create_symlink(info.dli_fname, home + "/lib/libvq-home-only.so");
  const char* before = std::getenv("VELOQ_HOME");
  const std::string kept = before != nullptr ? before : "";

  struct Case {
    const char* veloqHome;  // null: unset
    std::string name;
    bool opens;
  };
  const Case cases[] = {
      {nullptr, "libvq-home-only.so", false},
      {home.c_str(), "libvq-home-only.so", true},
      {home.c_str(), "./libvq-home-only.so", false},
      {"", "libvq-home-only.so", false},
  };
  for (const Case& c : cases) {
    if (c.veloqHome != nullptr) {
      ::setenv("VELOQ_HOME", c.veloqHome, 1);
    } else {
      ::unsetenv("VELOQ_HOME");
    }
    void* handle = reinterpret_cast<void*>(1);
    const std::string error = take(vq_loadLibraryUTF8(&handle, c.name.c_str()));
    if (c.opens) {
      EXPECT_EQ(error, "<null>") << c.name;
      EXPECT_NE(handle, nullptr);
      EXPECT_EQ(vq_unloadLibrary(handle), nullptr);
    } else {
      EXPECT_EQ(handle, nullptr) << c.name;
      EXPECT_EQ(error, c.name + ": cannot open shared object file: No such file or directory");
    }
  }
  if (before != nullptr) {
    ::setenv("VELOQ_HOME", kept.c_str(), 1);
  } else {
    ::unsetenv("VELOQ_HOME");
  }
  std::filesystem::remove_all(home);
  EXPECT_EQ(vq_unloadLibrary(libm), nullptr);
}

TEST(Library, UnloadOfNullHandleIsNothingToDo) { EXPECT_EQ(vq_unloadLibrary(nullptr), nullptr); }

TEST(Library, AskingWhetherLoadedKeepsTheLoadCount) {
  // A small system library that nothing in this program links.
  const char* name = "libutil.so.1";
  if (!vq_assertUnloadedLibrary(name)) GTEST_SKIP() << name << " is already loaded";

  void* handle = nullptr;
  ASSERT_EQ(vq_loadLibraryUTF8(&handle, name), nullptr);
  EXPECT_FALSE(vq_assertUnloadedLibrary(name));
  EXPECT_FALSE(vq_assertUnloadedLibrary(name));
  EXPECT_EQ(vq_unloadLibrary(handle), nullptr);
  // The questions took no load of their own: the one unload lets it go.
  EXPECT_TRUE(vq_assertUnloadedLibrary(name));
  EXPECT_TRUE(vq_assertUnloadedLibrary("libvq-no-such-library.so"));
}

// The dynamic loader orders loads and unloads by a lock inside ld.so that
// ThreadSanitizer cannot see, so a library one thread really unloads after
// another loaded it shows there as a race in the loader's own memory. Under
// that sanitizer the loads of a library that can go away take turns.
#if defined(__SANITIZE_THREAD__)
std::mutex g_unloading;
struct UnloadingGuard {
  std::lock_guard<std::mutex> lock{g_unloading};
};
#else
struct UnloadingGuard {};
#endif

// Threads load, search and unload at once, each failing on names of its own
// between the others' calls: every failure text must name what that thread
// asked for, never what another thread did, and every success must stay one.
// Loads and unloads balance, so a library nothing else holds is gone after.
TEST(Library, StressLoadFindUnloadOnManyThreads) {
  using com::veloq::testing::RandomPause;
  constexpr int kThreads = 6;
  constexpr int kRounds = 150;
  const char* unlinked = "libutil.so.1";
  const bool unlinkedWasLoaded = !vq_assertUnloadedLibrary(unlinked);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      RandomPause pause(static_cast<unsigned>(t) * 7 + 1);
      ++ready;
      while (ready < kThreads) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) {
        std::string own = std::to_string(t) + "-" + std::to_string(round);
        void* handle = nullptr;
        switch (pause.below(3)) {
          case 0: {
            std::string missing = "libvq-missing-" + own + ".so";
            pause(50);
            std::string error = take(vq_loadLibraryUTF8(&handle, missing.c_str()));
            EXPECT_EQ(handle, nullptr);
            EXPECT_EQ(error, missing + ": cannot open shared object file: No such file or directory");
            break;
          }
          case 1: {
            ASSERT_EQ(vq_loadLibraryUTF8(&handle, "libm.so.6"), nullptr);
            pause(50);
            std::string symbol = "vq_missing_" + std::to_string(t) + "_" + std::to_string(round);
            void* address = reinterpret_cast<void*>(1);
            std::string error = take(vq_findLibrarySymbol(&address, handle, symbol.c_str()));
            EXPECT_EQ(address, nullptr);
            EXPECT_NE(error.find("undefined symbol: " + symbol), std::string::npos) << error;
            pause(50);
            ASSERT_EQ(vq_findLibrarySymbol(&address, handle, "cos"), nullptr);
            EXPECT_EQ(reinterpret_cast<double (*)(double)>(address)(0.0), 1.0);
            EXPECT_EQ(vq_unloadLibrary(handle), nullptr);
            break;
          }
          default: {
            [[maybe_unused]] UnloadingGuard guard;
            ASSERT_EQ(vq_loadLibraryUTF8(&handle, unlinked), nullptr);
            pause(50);
            EXPECT_FALSE(vq_assertUnloadedLibrary(unlinked));
            EXPECT_EQ(vq_unloadLibrary(handle), nullptr);
            break;
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(vq_assertUnloadedLibrary(unlinked), !unlinkedWasLoaded);
}

}  // namespace
