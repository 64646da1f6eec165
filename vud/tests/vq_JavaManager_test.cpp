// The Java manager's start-up properties, their equality rule, and the
// status record.
#include "vqiaf/vq_JavaManager.h"

#include <gtest/gtest.h>

#include "support/AdapterTestSupport.h"

namespace {

JvmProperty pa{const_cast<char*>("a"), const_cast<char*>("1")};
JvmProperty pa2{const_cast<char*>("a"), const_cast<char*>("2")};
JvmProperty pb{const_cast<char*>("b"), const_cast<char*>("1")};

TEST(vq_JavaManager, PropertyArraysAreEqualPairByPairUpToTheSameEnd) {
  JvmProperty* one[] = {&pa, nullptr};
  JvmProperty* oneAgain[] = {&pa, nullptr};
  JvmProperty* otherValue[] = {&pa2, nullptr};
  JvmProperty* two[] = {&pa, &pb, nullptr};
  struct Case {
    JvmProperty** a;
    JvmProperty** b;
    bool equal;
  } cases[] = {{one, one, true},    {one, oneAgain, true}, {one, otherValue, false}, {one, two, false},
               {two, one, false},   {nullptr, nullptr, true}, {one, nullptr, false}};
  for (const Case& c : cases) EXPECT_EQ(compareProperties(c.a, c.b), c.equal);
}

TEST(vq_JavaManager, ListsAreTheSameOnlyAsTheSameList) {
  char* x[] = {const_cast<char*>("x"), nullptr};
  char* y[] = {const_cast<char*>("x"), nullptr};
  EXPECT_TRUE(compareList(x, x));
  EXPECT_TRUE(compareList(nullptr, nullptr));
  EXPECT_FALSE(compareList(x, y));
  JvmProperties first{nullptr, nullptr, nullptr};
  JvmProperties second{nullptr, nullptr, nullptr};
  EXPECT_TRUE(JavaManager_propertiesCompare(&first, &second));
  JvmProperties withPath{nullptr, x, nullptr};
  JvmProperties withEqualPath{nullptr, y, nullptr};
  EXPECT_FALSE(JavaManager_propertiesCompare(&withPath, &withEqualPath));
  EXPECT_TRUE(JavaManager_propertiesCompare(&withPath, &withPath));
}

TEST(vq_JavaManager, AChangeAfterTheJvmStartedWarnsAndIsTakenAllTheSame) {
  vqiaf_test::CapturedLog log;
  JavaManager** manager = vq_JavaManager_getManager();
  EXPECT_EQ(vq_JavaManager_getManager(), manager);
  char* path[] = {const_cast<char*>("/x.jar"), nullptr};
  JvmProperties first{nullptr, nullptr, nullptr};
  JvmProperties second{nullptr, path, nullptr};
  EXPECT_EQ(vq_JavaManager_updateProperties(manager, &first), 0);
  EXPECT_FALSE(vq_JavaManager_hasJvmStarted(manager));
  EXPECT_EQ(vq_JavaManager_updateProperties(manager, &second), 0);  // not started: no warning
  vq_JavaManager_jvmStarted(manager);
  EXPECT_EQ(vq_JavaManager_updateProperties(manager, &second), 0);  // the same record
  const char* warning = "JVM has already been started, any attempt to change jvm startup parameters will be ignored";
  EXPECT_FALSE(log.has(warning));
  // A reloaded configuration holds its own list, even of equal entries.
  char* reloadedPath[] = {const_cast<char*>("/x.jar"), nullptr};
  JvmProperties third{nullptr, reloadedPath, nullptr};
  EXPECT_EQ(vq_JavaManager_updateProperties(manager, &third), 0);
  EXPECT_EQ(log.count(warning), 1);
  EXPECT_EQ(vq_JavaManager_getProperties(manager), &third);
  EXPECT_EQ(vq_JavaManager_getLastError(manager), nullptr);
  vq_JavaManager_closeManager();
  vq_JavaManager_closeManager();
  EXPECT_FALSE(vq_JavaManager_hasJvmStarted(vq_JavaManager_getManager()));
  vq_JavaManager_closeManager();
}

TEST(vq_JavaManager, StatusInitZeroesTheCountsAndSetsBothTimes) {
  vq_threadInit();
  g_statusInfo.numTransports = 5;
  g_statusInfo.numCodecs = 6;
  vq_statusInit();
  EXPECT_EQ(g_statusInfo.numTransports, 0);
  EXPECT_EQ(g_statusInfo.numCodecs, 0);
  EXPECT_GT(g_statusInfo.startTime, 0u);
  EXPECT_EQ(g_statusInfo.startTime, g_statusInfo.secondTime);
  vq_Mutex_lock(&g_statusInfo.statusMutex);
  vq_Mutex_unlock(&g_statusInfo.statusMutex);
}

}  // namespace
