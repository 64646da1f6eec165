#include "javalink/JAPI.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "JavaTest.h"
#include "javalink/JavaMethod.h"

namespace {

using java::MethodCategory;
using java::details::Global;
using java::details::JAPI;
using java::details::Local;
using java::details::Method;
using java::testing::failureOf;
using java::testing::JavaTest;
namespace APIs = java::details::APIs;

// A stand-in virtual machine whose attach and detach only count, so that the
// attachment rules run (also in sanitizer builds) without a real one. The
// tests using it are declared first, so they run before any test creates the
// real virtual machine; they skip once one exists.
class FakeVirtualMachineTest : public testing::Test {
 protected:
  static inline std::atomic<int> attached{0};
  // Of them, attached as threads that are not daemons.
  static inline std::atomic<int> attachedForeground{0};
  static inline std::atomic<int> detached{0};
  static inline std::atomic<jint> attachResult{JNI_OK};
  static inline std::atomic<bool> namedEveryTime{true};

  void SetUp() override {
    if (JAPI::jvm.load() != nullptr) GTEST_SKIP() << "a real virtual machine already runs in this program";
    attached = 0;
    attachedForeground = 0;
    detached = 0;
    attachResult = JNI_OK;
    namedEveryTime = true;
    functions_.AttachCurrentThreadAsDaemon = [](JavaVM*, void** env, void* args) -> jint {
      if (attachResult != JNI_OK) return attachResult;
      auto* attach = static_cast<JavaVMAttachArgs*>(args);
      if (attach == nullptr || attach->version != 0x10002 || attach->group != nullptr) namedEveryTime = false;
      ++attached;
      *env = &env_;
      return JNI_OK;
    };
    functions_.AttachCurrentThread = [](JavaVM* vm, void** env, void* args) -> jint {
      const jint result = vm->functions->AttachCurrentThreadAsDaemon(vm, env, args);
      if (result == JNI_OK) ++attachedForeground;
      return result;
    };
    functions_.DetachCurrentThread = [](JavaVM*) -> jint {
      ++detached;
      return JNI_OK;
    };
    vm_.functions = &functions_;
    JAPI::jvm.store(&vm_);
    JAPI::enabled.store(1);
  }
  void TearDown() override {
    JAPI::enabled.store(0);
    JAPI::jvm.store(nullptr);
  }

 private:
  JNIInvokeInterface_ functions_{};
  JavaVM vm_{};
  static inline JNIEnv env_{};
};

TEST_F(FakeVirtualMachineTest, WithoutAVirtualMachineGetEnvGivesNoEnvAndThrowsNothing) {
  for (bool disabledOnly : {true, false}) {
    JAPI::enabled.store(0);
    if (!disabledOnly) JAPI::jvm.store(nullptr);
    JAPI api = JAPI::getEnv("test", false);
    EXPECT_EQ(api.env(), nullptr);
    // A Global dropped without a virtual machine is simply forgotten.
    Global<APIs::Object>::delete_ref(reinterpret_cast<jobject>(0x10));
  }
  EXPECT_EQ(attached.load(), 0);
}

TEST_F(FakeVirtualMachineTest, NestedGetEnvAttachesOnceAndTheLastReleaseDetaches) {
  {
    JAPI outer = JAPI::getEnv("outer", true);
    ASSERT_NE(outer.env(), nullptr);
    JAPI copy = outer;
    {
      JAPI inner = JAPI::getEnv("inner", true);
      EXPECT_EQ(inner.env(), outer.env());
    }
    outer = JAPI::getEnv("again", true);
    EXPECT_EQ(detached.load(), 0);
  }
  EXPECT_EQ(attached.load(), 1);
  EXPECT_EQ(detached.load(), 1);
  EXPECT_TRUE(namedEveryTime.load()) << "JNI 1.2 attach arguments with the name and no group";
}

// An application's call attaches its thread as one that is not a daemon,
// so that the threads it makes are not daemons either; nested in an
// attached thread's JAPI it shares that record, as getEnv does.
TEST_F(FakeVirtualMachineTest, GetForegroundEnvAttachesAThreadThatIsNotADaemon) {
  {
    JAPI api = JAPI::getForegroundEnv("application", true);
    ASSERT_NE(api.env(), nullptr);
    JAPI inner = JAPI::getEnv("inner", true);
    EXPECT_EQ(inner.env(), api.env());
  }
  EXPECT_EQ(attachedForeground.load(), 1);
  EXPECT_EQ(detached.load(), 1);
  {
    JAPI outer = JAPI::getEnv("outer", true);
    JAPI application = JAPI::getForegroundEnv("application", true);
    EXPECT_EQ(application.env(), outer.env());
  }
  EXPECT_EQ(attached.load(), 2);
  EXPECT_EQ(attachedForeground.load(), 1);
  EXPECT_EQ(detached.load(), 2);
  EXPECT_TRUE(namedEveryTime.load()) << "JNI 1.2 attach arguments with the name and no group";
}

TEST_F(FakeVirtualMachineTest, AnEnvFromJavaIsNeverDetached) {
  JNIEnv fromJava{};
  {
    JAPI adopted(&fromJava);
    // A getEnv inside the native method shares the adopted record.
    JAPI shared = JAPI::getEnv("inside", true);
    EXPECT_EQ(shared.env(), &fromJava);
  }
  {
    // The adopted record stopped being current with its last JAPI.
    JAPI attachedHere = JAPI::getEnv("after", true);
    EXPECT_NE(attachedHere.env(), &fromJava);
    // A nested env over an attached thread is private: the thread stays
    // attached until the attaching JAPI goes.
    { JAPI nested(&fromJava); }
    EXPECT_EQ(detached.load(), 0);
  }
  EXPECT_EQ(attached.load(), 1);
  EXPECT_EQ(detached.load(), 1);
}

TEST_F(FakeVirtualMachineTest, AFailedAttachNamesTheCodeAndRecordsNothing) {
  for (jint code : {-1, -3, 7}) {
    attachResult = code;
    EXPECT_EQ(failureOf([] { JAPI::getEnv("x", true); }),
              "Failed to attach zavuvivivu thread to Java virtual machine: " + std::to_string(code));
  }
  attachResult = JNI_OK;
  { JAPI api = JAPI::getEnv("x", true); }
  EXPECT_EQ(attached.load(), 1) << "the failures left no record behind";
  EXPECT_EQ(detached.load(), 1);
}

TEST_F(FakeVirtualMachineTest, AReleaseAfterTheMachineWasDisabledDoesNotDetach) {
  {
    JAPI api = JAPI::getEnv("x", true);
    JAPI::enabled.store(0);
  }
  EXPECT_EQ(detached.load(), 0);
}

// Many threads attach, nest and detach while the owner disables the machine
// (as after a failed start): each thread attaches once and never detaches
// twice; the sanitizer builds check the shared state is read safely.
TEST_F(FakeVirtualMachineTest, ThreadsAttachOnceEachWhileTheOwnerDisablesTheMachine) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) {
        JAPI outer = JAPI::getEnv("worker", true);
        JAPI inner = JAPI::getEnv("worker", true);
        // Shared, or none once the machine is disabled.
        EXPECT_TRUE(inner.env() == outer.env() || inner.env() == nullptr);
      }
    });
  }
  go = true;
  std::this_thread::yield();
  JAPI::enabled.store(0, std::memory_order_release);
  for (std::thread& thread : threads) thread.join();
  EXPECT_LE(detached.load(), attached.load());
  EXPECT_LE(attached.load(), kThreads * kRounds);
}

TEST_F(JavaTest, AfterInitVMTheCreatingThreadIsNotAttached) {
  // The test's thread created the machine (or ran earlier tests), and holds no JAPI now.
  JNIEnv* probe = nullptr;
  EXPECT_EQ(JAPI::jvm.load()->GetEnv(reinterpret_cast<void**>(&probe), JNI_VERSION_1_8), JNI_EDETACHED);
  {
    JAPI outer = JAPI::getEnv("outer", true);
    { JAPI inner = JAPI::getEnv("inner", false); }
    EXPECT_EQ(JAPI::jvm.load()->GetEnv(reinterpret_cast<void**>(&probe), JNI_VERSION_1_8), JNI_OK);
  }
  EXPECT_EQ(JAPI::jvm.load()->GetEnv(reinterpret_cast<void**>(&probe), JNI_VERSION_1_8), JNI_EDETACHED);
}

// The thread's context class loader, read through Java.
Local<APIs::Object> contextLoader(const JAPI& api) {
  jmethodID getter = api.getMethodID(JAPI::threadClass, "getContextClassLoader", "()Ljava/lang/ClassLoader;");
  Local<APIs::Object> thread =
      Method<Local<APIs::Object>, MethodCategory::Static>::Bound(api, JAPI::threadClass.get(), JAPI::thread_currentThread)();
  return Method<Local<APIs::Object>, MethodCategory::Instance>::Bound(api, thread.get(), getter)();
}

TEST_F(JavaTest, OnlyTheAttachingGetEnvWithSetupClearsTheContextLoader) {
  std::thread([] {
    JAPI setUp = JAPI::getEnv("setUp", false);
    EXPECT_TRUE(contextLoader(setUp).isNull());
    // A JAPI with a loader sets it on every construction, attached or not.
    { JAPI withLoader(JAPI::systemClassLoader, "loader"); }
    EXPECT_TRUE(setUp.env()->IsSameObject(contextLoader(setUp).get(), JAPI::systemClassLoader.get()));
    // Nested getEnv calls leave an attached thread's loader as it is.
    { JAPI nested = JAPI::getEnv("nested", false); }
    { JAPI plain = JAPI::getEnv("plain", true); }
    EXPECT_TRUE(setUp.env()->IsSameObject(contextLoader(setUp).get(), JAPI::systemClassLoader.get()));
  }).join();
}

// A native method's env: adopted, and the Java thread stays attached.
TEST_F(JavaTest, ANativeMethodsJAPINeverDetachesItsJavaThread) {
  static std::atomic<int> stillAttached{-1};
  JAPI api = JAPI::getEnv("natives", true);
  Local<APIs::Class> throwers = api.findClass("com.veloq.javalink.test.Throwers");
  JNINativeMethod probe{const_cast<char*>("nativeProbe"), const_cast<char*>("()V"),
                        reinterpret_cast<void*>(+[](JNIEnv* env, jclass) {
                          { JAPI adopted(env); }
                          JNIEnv* probed = nullptr;
                          stillAttached = JAPI::jvm.load()->GetEnv(reinterpret_cast<void**>(&probed), JNI_VERSION_1_8) ==
                                          JNI_OK;
                        })};
  ASSERT_EQ(api.env()->RegisterNatives(throwers.get(), &probe, 1), JNI_OK);
  jmethodID run = api.env()->GetStaticMethodID(throwers.get(), "probeOnJavaThread", "()V");
  Method<void, MethodCategory::Static>::Bound(api, throwers.get(), run)();
  EXPECT_EQ(stillAttached.load(), 1);
}

TEST_F(JavaTest, TheCacheIsFilledOnceWithItsConstants) {
  JAPI api = JAPI::getEnv("cache", true);
  jobject object = JAPI::objectClass.get();
  JAPI::initClasses();
  EXPECT_EQ(JAPI::objectClass.get(), object) << "a second initClasses does nothing";
  EXPECT_STREQ(JAPI::CARRIAGE_RETURN.getString(api), "\n");
  EXPECT_STREQ(JAPI::NEW_LINE_SEPARATOR.getString(api), "\n");
  EXPECT_TRUE(std::isnan(JAPI::double_NaN));
  EXPECT_EQ(JAPI::double_infinity, std::numeric_limits<double>::infinity());
  EXPECT_EQ(JAPI::double_negativeInfinity, -std::numeric_limits<double>::infinity());
  using Name = Method<Local<APIs::String>, MethodCategory::Instance>::Bound;
  const struct {
    const Global<APIs::Class>& type;
    const char* name;
  } primitives[] = {{JAPI::byteType, "byte"},       {JAPI::booleanType, "boolean"}, {JAPI::longType, "long"},
                    {JAPI::integerType, "int"},     {JAPI::doubleType, "double"},   {JAPI::voidType, "void"}};
  for (const auto& p : primitives) {
    EXPECT_STREQ(Name(api, p.type.get(), JAPI::class_getName)().getString(), p.name);
  }
  EXPECT_FALSE(JAPI::systemClassLoader.isNull());
  EXPECT_NE(JAPI::stringWriter_constructor, nullptr);
  EXPECT_NE(JAPI::runtime_getRuntime, nullptr);
}

TEST_F(JavaTest, FindClassTakesDotsOrSlashes) {
  JAPI api = JAPI::getEnv("classes", true);
  Local<APIs::Class> dotted = api.findClass("java.util.Map$Entry");
  EXPECT_TRUE(api.env()->IsSameObject(dotted.get(), api.findClass("java/util/Map$Entry").get()));
  EXPECT_TRUE(api.env()->IsSameObject(dotted.get(), JAPI::mapEntryClass.get()));
  EXPECT_THROW(api.findClass("no.such.Type"), java::NoClassDefFoundError);
  EXPECT_FALSE(api.env()->ExceptionCheck());
}

}  // namespace
