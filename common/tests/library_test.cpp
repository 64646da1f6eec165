#include "vqcommon/vq_library.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
