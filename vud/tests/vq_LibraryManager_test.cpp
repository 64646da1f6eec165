// Plug-in library records: file names, refused names, loading failures and
// the null-tolerant name comparison.
#include "vqiaf/vq_LibraryManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

struct CompareCase {
  const char* a;
  const char* b;
  int sign;
};

TEST(vq_LibraryManager, NullOrStrcmpOrdersAbsentNamesFirst) {
  const CompareCase cases[] = {
      {nullptr, nullptr, 0}, {nullptr, "x", -1}, {"x", nullptr, 1}, {"a", "b", -1}, {"b", "a", 1}, {"a", "a", 0},
  };
  for (const CompareCase& c : cases) {
    const int r = nullorstrcmp(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << (c.a ? c.a : "null") << " " << (c.b ? c.b : "null");
  }
}

TEST(vq_LibraryManager, TheFileNameIsLibTheLibraryNameAndSo) {
  LibraryInfo* info = vq_LibraryInfo_ctor(sizeof(LibraryInfo) + 16, "codec1", "my-Codec_2");
  EXPECT_STREQ(info->name, "codec1");
  EXPECT_STREQ(info->fileName, "libmy-Codec_2.so");
  EXPECT_EQ(info->handle, nullptr);
  // The managers' own fields after the common head start zeroed.
  const auto* tail = reinterpret_cast<const unsigned char*>(info + 1);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(tail[i], 0);
  vq_LibraryInfo_dtor(info);
  LibraryInfo* java = vq_LibraryInfo_ctor(sizeof(LibraryInfo), "jcodec", nullptr);
  EXPECT_EQ(java->libraryName, nullptr);
  EXPECT_EQ(java->fileName, nullptr);
  vq_LibraryInfo_dtor(java);
  vq_LibraryInfo_dtor(nullptr);
}

TEST(vq_LibraryManager, NamesThatReachOtherFilesAreRefusedUnloaded) {
  for (const char* name : {"../evil", "sub/dir", "/abs/x", "a..b"}) {
    LibraryInfo* info = vq_LibraryInfo_ctor(sizeof(LibraryInfo), "p", name);
    char* error = nullptr;
    EXPECT_FALSE(vq_LibraryManager_loadLibrary(info, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(std::string(error), std::string("Invalid library name \"") + name + "\"");
    EXPECT_EQ(info->handle, nullptr);
    std::free(error);
    vq_LibraryInfo_dtor(info);
  }
}

TEST(vq_LibraryManager, AMissingLibraryGivesTheLoadersTextAndASymbolIsFoundInALoadedOne) {
  LibraryInfo* missing = vq_LibraryInfo_ctor(sizeof(LibraryInfo), "p", "vq_no_such_plugin");
  char* error = nullptr;
  EXPECT_FALSE(vq_LibraryManager_loadLibrary(missing, &error));
  ASSERT_NE(error, nullptr);
  EXPECT_NE(std::string(error).find("libvq_no_such_plugin.so"), std::string::npos) << error;
  std::free(error);
  vq_LibraryInfo_dtor(missing);

  // This library itself, found by its loader name as already loaded.
  LibraryInfo* self = vq_LibraryInfo_ctor(sizeof(LibraryInfo), "vqiaf", "vqiaf");
  error = nullptr;
  ASSERT_TRUE(vq_LibraryManager_loadLibrary(self, &error)) << (error ? error : "");
  void* symbol = vq_LibraryManager_lookup(self, "nullorstrcmp", &error);
  EXPECT_EQ(symbol, reinterpret_cast<void*>(&nullorstrcmp));
  EXPECT_EQ(vq_LibraryManager_lookup(self, "no_such_symbol_here", &error), nullptr);
  ASSERT_NE(error, nullptr);
  std::free(error);
  error = nullptr;
  EXPECT_TRUE(vq_LibraryManager_unloadLibrary(self, &error));
  vq_LibraryInfo_dtor(self);
}

}  // namespace
