/*
 * Exercises the owning handles for Java references against a running virtual machine: when
 * characters are fetched, who holds them after a move or a copy, and what happens when the last
 * handle dies on another thread. Buffer ownership is checked by comparing pointers, since equal
 * text alone would not show that a buffer was reused. The threaded cases join before the shared
 * handles and flags are read again.
 */
#include "javalink/JavaReferences.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "JavaTest.h"
#include "javalink/JAPI.h"

namespace {

using java::details::Global;
using java::details::JAPI;
using java::details::Local;
using java::details::PublishedGlobal;
using java::testing::failureOf;
using java::testing::JavaTest;
namespace APIs = java::details::APIs;

using References = JavaTest;

// GetEnv only reports whether the calling thread is attached and never attaches it, so the probe
// does not disturb what it measures.
bool attachedHere() {
  JNIEnv* env = nullptr;
  return JAPI::jvm.load()->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_8) == JNI_OK;
}

TEST_F(References, AStringHandleFetchesItsCharactersOnce) {
  JAPI api = JAPI::getEnv("strings", true);
  Local<APIs::String> name(api.env()->NewStringUTF("fr\xc3\xa9me"), &api, true);
  const char* utf = name.getString();
  EXPECT_EQ(utf, name.getString());
  EXPECT_STREQ(utf, "fr\xc3\xa9me");
  const jchar* chars = name.getChars(api);
  EXPECT_EQ(chars, name.getChars(api));
  // The two UTF-8 bytes c3 a9 become the single UTF-16 unit 0xe9, at index 2 after "f" and "r".
  EXPECT_EQ(chars[2], 0xe9);
  // A moved handle takes its characters with it.
  Local<APIs::String> moved(std::move(name));
  EXPECT_EQ(moved.getString(), utf);
  // Reading the moved-from handle is deliberate: it must have given up the pointer, or two handles
  // would claim one buffer.
  EXPECT_EQ(name.utfChars, nullptr);
  EXPECT_THROW(Local<APIs::String>().getString(), java::NullPointerException);
  EXPECT_EQ(failureOf([] { Local<APIs::String>().getString(); }), "java.lang.NullPointerException: Null string");
}

TEST_F(References, AStringGlobalsCharactersBelongToTheOneHandle) {
  JAPI api = JAPI::getEnv("strings", true);
  Global<APIs::String> first(Local<APIs::String>(api.env()->NewStringUTF("shared"), &api, true));
  const char* own = first.getString(api);
  Global<APIs::String> copy = first;
  EXPECT_EQ(copy.utfChars, nullptr) << "a copy shares the reference, not the characters";
  EXPECT_TRUE(api.env()->IsSameObject(copy.get(), first.get()));
  EXPECT_STREQ(copy.getString(api), "shared");
  // Fetching the copy's characters must leave the first handle's buffer in place.
  EXPECT_EQ(first.getString(api), own);
  // Assignment gives the target's characters back before it shares.
  first = Global<APIs::String>(Local<APIs::String>(api.env()->NewStringUTF("other"), &api, true));
  EXPECT_EQ(first.utfChars, nullptr);
  EXPECT_STREQ(first.getString(api), "other");
  EXPECT_TRUE(Global<APIs::String>(Local<APIs::String>()).isNull());
}

TEST_F(References, AGlobalDroppedOnAThreadWithoutJavaAttachesItOnlyForTheDeletion) {
  Global<APIs::Object> global;
  {
    JAPI api = JAPI::getEnv("maker", true);
    global = Global<APIs::Object>(Local<APIs::Object>(api.env()->NewStringUTF("kept"), &api, true));
  }
  // Both flags start at the failing value, so the test passes only if the thread really stored
  // false.
  bool attachedBefore = true;
  bool attachedAfter = true;
  std::thread([&] {
    attachedBefore = attachedHere();
    { Global<APIs::Object> last = std::move(global); }
    attachedAfter = attachedHere();
  }).join();
  EXPECT_FALSE(attachedBefore);
  EXPECT_FALSE(attachedAfter);
  EXPECT_TRUE(global.isNull());
}

TEST_F(References, AGlobalDroppedWhileJavaIsDisabledDeletesAndPrintsNothing) {
  Global<APIs::String> global;
  {
    JAPI api = JAPI::getEnv("maker", true);
    global = Global<APIs::String>(Local<APIs::String>(api.env()->NewStringUTF("kept"), &api, true));
    // Fetching the characters gives the handle a buffer as well as a reference to dispose of.
    global.getString(api);
  }
  testing::internal::CaptureStderr();
  std::thread([&] {
    JAPI::enabled.store(0);
    { Global<APIs::String> last = std::move(global); }
    // The inner block has already destroyed the handle while the flag was 0; the flag is shared,
    // so it is set back for whatever runs next.
    JAPI::enabled.store(1);
    EXPECT_FALSE(attachedHere());
  }).join();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A published handle hands a reader either nothing or a live object, which
// stays referenced for as long as the reader keeps its share, while another
// thread sets and clears the place.
TEST_F(References, APublishedGlobalHandsOutSharesThatOutliveItsClearing) {
  JAPI api = JAPI::getEnv("writer", true);
  const auto text = [&api](const char* chars) {
    return Global<APIs::String>(Local<APIs::String>(api.env()->NewStringUTF(chars), &api, true));
  };
  PublishedGlobal<APIs::String> place;
  EXPECT_TRUE(place.isNull());
  EXPECT_TRUE(place.share().isNull());
  place.set(text("kept"));
  Global<APIs::String> share = place.share();
  place.set(Global<APIs::String>());
  EXPECT_TRUE(place.isNull());
  EXPECT_STREQ(share.getString(api), "kept");

  std::atomic<bool> done{false};
  std::atomic<int> seen{0};
  std::thread reader([&] {
    // A JNIEnv is valid only on its own thread, so the reader cannot use the writer's api.
    JAPI mine = JAPI::getEnv("reader", true);
    while (!done.load()) {
      const Global<APIs::String> now = place.share();
      if (now.isNull()) continue;
      EXPECT_STREQ(now.getString(mine), "published");
      seen.fetch_add(1);
    }
  });
  // The time limit turns a reader that never catches a value into a failed count instead of an
  // endless loop.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (seen.load() < 100 && std::chrono::steady_clock::now() < deadline) {
    place.set(text("published"));
    place.set(Global<APIs::String>());
  }
  done.store(true);
  reader.join();
  EXPECT_GE(seen.load(), 100);
}

}  // namespace
