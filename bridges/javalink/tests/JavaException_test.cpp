#include "javalink/JavaException.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "JavaTest.h"
#include "javalink/JAPI.h"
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

class JavaExceptions : public JavaTest {
 protected:
  void SetUp() override {
    JavaTest::SetUp();
    if (IsSkipped()) return;
    api_ = JAPI::getEnv("exceptions", true);  // now with the machine running
    throwers_ = Global<APIs::Class>(api_.findClass("com.veloq.javalink.test.Throwers"));
  }
  void TearDown() override { throwers_ = Global<APIs::Class>(); }

  // Calls the static Throwers method `name` and returns what it raised.
  template <typename F>
  void raise(const char* name, F check) {
    jmethodID id = api_.getStaticMethodID(throwers_, name, "()V");
    try {
      Method<void, MethodCategory::Static>::Bound(api_, throwers_.get(), id)();
      ADD_FAILURE() << name << " raised nothing";
    } catch (const java::JavaException& e) {
      check(e);
    }
    EXPECT_FALSE(api_.env()->ExceptionCheck()) << name;
  }

  bool isInstance(const Global<APIs::Object>& object, const char* cls) {
    return api_.env()->IsInstanceOf(object.get(), api_.findClass(cls).get());
  }

  JAPI api_ = JAPI::getEnv("exceptions", true);
  Global<APIs::Class> throwers_;
};

TEST_F(JavaExceptions, JavaExceptionsBecomeTheirMirrorOrAJavaException) {
  const struct {
    const char* method;
    const std::type_info& type;
    const char* what;
    const char* className;
    const char* objectClass;  // of the kept Java exception; null for none
  } cases[] = {
      {"nullPointer", typeid(java::NullPointerException), "java.lang.NullPointerException: ",
       "java.lang.NullPointerException", "java.lang.NullPointerException"},
      {"fileNotFound", typeid(java::IOException), "java.io.IOException: nowhere.txt", "java.io.IOException",
       "java.io.FileNotFoundException"},
      {"arrayIndex", typeid(java::IndexOutOfBoundsException),
       "java.lang.IndexOutOfBoundsException: Index 2 out of bounds for length 1", "java.lang.IndexOutOfBoundsException",
       "java.lang.ArrayIndexOutOfBoundsException"},
      {"interrupted", typeid(java::InterruptedException), "java.lang.InterruptedException: woken",
       "java.lang.InterruptedException", "java.lang.InterruptedException"},
      {"user", typeid(java::IllegalArgumentException), "java.lang.IllegalArgumentException: mine",
       "java.lang.IllegalArgumentException", "com.veloq.javalink.test.Throwers$UserException"},
      // A class without a canonical name: the message alone, nothing kept.
      {"anonymous", typeid(java::JavaException), "hidden", "", nullptr},
  };
  for (const auto& c : cases) {
    raise(c.method, [&](const java::JavaException& e) {
      EXPECT_EQ(typeid(e), c.type) << c.method;
      EXPECT_STREQ(e.what(), c.what) << c.method;
      EXPECT_EQ(e.className, c.className) << c.method;
      if (c.objectClass == nullptr) {
        EXPECT_TRUE(e.throwable.isNull()) << c.method;
        EXPECT_TRUE(e.javaClass.isNull()) << c.method;
      } else {
        EXPECT_TRUE(isInstance(e.throwable, c.objectClass)) << c.method;
        EXPECT_TRUE(api_.env()->IsSameObject(e.javaClass.get(), api_.findClass(c.className).get())) << c.method;
      }
    });
  }
  EXPECT_EQ(failureOf([&] { JAPI::transformExceptionImpl(api_); }), "Unknown Java exception");
}

struct UserFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

TEST_F(JavaExceptions, ARegisteredUserClassWinsOverTheMirrorItSubclasses) {
  JAPI::userExceptions.emplace_back(
      Global<APIs::Class>(api_.findClass("com.veloq.javalink.test.Throwers$UserException")),
      [](const JAPI&, Local<APIs::String>&& message, Local<APIs::Object>&&) {
        throw UserFailure(std::string("user: ") + message.getString());
      });
  // One that returns lets the search go on.
  JAPI::userExceptions.emplace(JAPI::userExceptions.begin(), JAPI::throwableClass,
                               [](const JAPI&, Local<APIs::String>&&, Local<APIs::Object>&&) {});
  std::string seen;
  jmethodID id = api_.getStaticMethodID(throwers_, "user", "()V");
  try {
    Method<void, MethodCategory::Static>::Bound(api_, throwers_.get(), id)();
  } catch (const UserFailure& e) {
    seen = e.what();
  }
  JAPI::userExceptions.clear();
  EXPECT_EQ(seen, "user: mine");
}

// An env whose new strings always fail with an OutOfMemoryError, as on an
// exhausted heap; the calls transforming an exception pass through to the
// thread's real env.
struct ExhaustedHeapEnv {
  static inline JNIEnv* real = nullptr;
  static inline jobject outOfMemory = nullptr;

  explicit ExhaustedHeapEnv(JNIEnv* thread) {
    real = thread;
    functions.ExceptionOccurred = [](JNIEnv*) { return real->ExceptionOccurred(); };
    functions.ExceptionClear = [](JNIEnv*) { real->ExceptionClear(); };
    functions.ExceptionCheck = [](JNIEnv*) { return real->ExceptionCheck(); };
    functions.CallObjectMethodV = [](JNIEnv*, jobject object, jmethodID id, va_list args) {
      return real->CallObjectMethodV(object, id, args);
    };
    functions.DeleteLocalRef = [](JNIEnv*, jobject object) { real->DeleteLocalRef(object); };
    functions.NewStringUTF = [](JNIEnv*, const char*) -> jstring {
      real->Throw(static_cast<jthrowable>(outOfMemory));
      return nullptr;
    };
    env.functions = &functions;
  }

  JNINativeInterface_ functions{};
  JNIEnv env{};
};

TEST_F(JavaExceptions, AMessageThatCannotBeMadeIsRetriedOnceThenReported) {
  using Make = Method<Local<APIs::Object>, MethodCategory::Constructor>::Bound;
  jmethodID init = api_.getMethodID(JAPI::outOfMemoryErrorClass, "<init>", "()V");
  Local<APIs::Object> error = Make(api_, JAPI::outOfMemoryErrorClass.get(), init)();
  ExhaustedHeapEnv exhausted(api_.env());
  ExhaustedHeapEnv::outOfMemory = error.get();
  // A NullPointerException without a message needs an empty one made.
  jmethodID npeInit = api_.getMethodID(JAPI::nullPointerExceptionClass, "<init>", "()V");
  Local<APIs::Object> npe = Make(api_, JAPI::nullPointerExceptionClass.get(), npeInit)();
  api_.env()->Throw(static_cast<jthrowable>(npe.get()));
  const JAPI failing(&exhausted.env);
  EXPECT_EQ(failureOf([&] { JAPI::transformExceptionImpl(failing); }),
            "An exception was thrown from a Java method call and another exception was thrown while trying to "
            "transform the exception");
  EXPECT_FALSE(api_.env()->ExceptionCheck());
}

TEST_F(JavaExceptions, NativeFailuresAreRaisedInJava) {
  JNIEnv* env = api_.env();
  Local<APIs::Object> text(env->NewStringUTF("not a throwable"), &api_, true);
  jmethodID init = api_.getMethodID(JAPI::runtimeExceptionClass, "<init>", "(Ljava/lang/String;)V");
  Local<APIs::String> message(env->NewStringUTF("own"), &api_, true);
  Local<APIs::Object> own = Method<Local<APIs::Object>, MethodCategory::Constructor>::Bound(
      api_, JAPI::runtimeExceptionClass.get(), init)(message.get());
  const struct {
    const char* what;
    std::function<void()> fail;
    const char* javaClass;
    const char* message;  // null: the very object `own`
  } cases[] = {
      {"a Throwable thrown as a Local", [&] { throw Local<APIs::Object>(own.get(), &api_, false); },
       "java.lang.RuntimeException", nullptr},
      {"another object thrown as a Global", [&] { throw Global<APIs::Object>(text); }, "java.lang.RuntimeException",
       "Unknown exception occurred"},
      {"a mirror with its object", [&] { throw java::IllegalArgumentException("m", own); }, "java.lang.RuntimeException",
       nullptr},
      {"a mirror without an object", [] { throw java::NullPointerException("gone"); }, "java.lang.NullPointerException",
       "gone"},
      {"a class name alone", [] { throw java::JavaException("late", "java.lang.IllegalStateException", Global<APIs::Class>()); },
       "java.lang.IllegalStateException", "late"},
      {"a class name not found",
       [] { throw java::JavaException("lost", "no.such.Failure", Global<APIs::Class>()); },
       "java.lang.RuntimeException", "no.such.Failure: lost"},
      {"the wrapper's own", [] { throw java::JAPIException("Unable to find x class"); }, "java.lang.RuntimeException",
       "Unable to find x class"},
      {"a standard exception", [] { throw std::runtime_error("broken"); }, "java.lang.RuntimeException", "broken"},
      {"anything else", [] { throw 7; }, "java.lang.RuntimeException", "Unknown exception occurred"},
  };
  for (const auto& c : cases) {
    try {
      c.fail();
    } catch (...) {
      java::details::createException(api_);
    }
    ASSERT_TRUE(env->ExceptionCheck()) << c.what;
    Local<APIs::Object> thrown(env->ExceptionOccurred(), &api_, true);
    env->ExceptionClear();
    EXPECT_TRUE(env->IsInstanceOf(thrown.get(), api_.findClass(c.javaClass).get())) << c.what;
    if (c.message == nullptr) {
      EXPECT_TRUE(env->IsSameObject(thrown.get(), own.get())) << c.what;
    } else {
      Local<APIs::String> got = Method<Local<APIs::String>, MethodCategory::Instance>::Bound(
          api_, thrown.get(), JAPI::throwable_getMessage)();
      EXPECT_STREQ(got.getString(), c.message) << c.what;
    }
  }
}

TEST_F(JavaExceptions, TheStackTraceHasLineFeedsOnlyAndNeedsAnObject) {
  EXPECT_STREQ(java::JavaException("message only").getStackTrace(api_).getString(), "<null Throwable>");
  raise("fileNotFound", [&](const java::JavaException& e) {
    const std::string trace = e.getStackTrace(api_).getString();
    EXPECT_EQ(trace.rfind("java.io.FileNotFoundException: nowhere.txt\n\tat com.veloq.javalink.test.Throwers.fileNotFound(",
                          0),
              0u)
        << trace;
    EXPECT_EQ(trace.find('\r'), std::string::npos);
  });
  // Whatever the platform's separator is, each one becomes a line feed:
  // shown with a separator that every frame line holds.
  Global<APIs::String> separator = JAPI::NEW_LINE_SEPARATOR;
  JAPI::NEW_LINE_SEPARATOR = Global<APIs::String>(Local<APIs::String>(api_.env()->NewStringUTF("\n\tat"), &api_, true));
  raise("arrayIndex", [&](const java::JavaException& e) {
    const std::string trace = e.getStackTrace(api_).getString();
    EXPECT_EQ(trace.find("\tat"), std::string::npos) << trace;
  });
  JAPI::NEW_LINE_SEPARATOR = separator;
}

}  // namespace
