/*
 * Checks how the stack frames carried by a Python or Java error are put on top of the stack dump
 * of an ROZ exception. The tests wrap a payload and the shared kCause in an error, pass it with a
 * fresh exception to walkPythonStack or walkJavaStack, and compare the resulting frame lines. A
 * walk returns false for an error that is not its own and leaves the dump alone; for its own it
 * returns true even when a frame cannot be read. Python objects are handled with the interpreter's
 * thread state held, and the Java tests are skipped where no Java can be embedded.
 */
#include "pyhost/PythonObject.h"  // first: it includes Python.h

#include "plugins/PluginStackWalks.h"

#include <gtest/gtest.h>

#include <string>

#include "execution/ForeignStackWalks.h"
#include "execution/InterpreterRuntimeException.h"
#include "execution/MThread.h"
#include "interpreter/Interpreter.h"
#include "pyhost/tests/EmbeddedPython.h"
#include "types/ZavuvivivuEPLException.h"

#include "javalink/JavaMethod.h"
#include "javalink/tests/EmbeddedJava.h"

namespace com::veloq::zavuvivivu {
namespace {

// A plug-in method's failure as it reaches the conversion.
const InterpreterRuntimeException kCause("boom", "PluginException", nullptr, nullptr, nullptr);

// Supplies the exception that receives the frames. It belongs to a transient instance that has run
// nothing, so its dump starts without frames and whatever a test finds there was put in by the
// walk.
class PluginStackWalksTest : public testing::Test {
 protected:
  ZavuvivivuEPLException* exception() {
    return ZavuvivivuEPLException::factory("boom", "PluginException", nullptr, &instance);
  }
  // The stack dump without its heading: one line per frame.
  static std::string framesOf(ZavuvivivuEPLException* e) {
    std::string dump = e->toStringOnlyStackTrace();
    // Cuts up to and including the first newline. For a dump without one, npos + 1 wraps to 0 and
    // the whole text is returned.
    return dump.substr(dump.find('\n') + 1);
  }

  MThread instance{nullptr, nullptr, false};
};

// Tries a plain error without a payload on both walks, and on the Python walk also an error whose
// payload is of another type. The dump must still read as empty afterwards.
TEST_F(PluginStackWalksTest, OtherErrorsAreLeftToOtherWalks) {
  ZavuvivivuEPLException* e = exception();
  EXPECT_FALSE(walkPythonStack(kCause, *e));
  InterpreterRuntimeExceptionException<ZavuvivivuEPLException*> escaped(nullptr, kCause, nullptr, nullptr, nullptr);
  EXPECT_FALSE(walkPythonStack(escaped, *e));
  EXPECT_FALSE(walkJavaStack(kCause, *e));
  EXPECT_EQ(framesOf(e), "\t<empty>");
}

class PythonFramesTest : public PluginStackWalksTest {
 protected:
  // Runs once for the suite, before its first test, because the helpers below need a running
  // interpreter.
  static void SetUpTestSuite() { py::testing::embeddedPython(); }

  // The payload a Python plug-in method raises, made from Python source.
  static py::object frames(const char* expression) {
    py::ScopedThreadState locked(py::PythonManager::defaultInterpreter);
    return py::testing::evaluate(expression);
  }
  // The count is read under the thread state, since other threads could otherwise change it
  // meanwhile.
  static Py_ssize_t referencesTo(const py::object& o) {
    py::ScopedThreadState locked(py::PythonManager::defaultInterpreter);
    return Py_REFCNT(o.get());
  }
};

// Items are read from first to last and each goes on top, so Inner, the last item, leads the dump.
TEST_F(PythonFramesTest, FramesLeadLastItemFirstAndThePayloadIsReleased) {
  py::object payload = frames("[('Outer', 'run', 'outer.py', 3), ('Inner', 'step', 'inner.py', 41)]");
  Py_ssize_t before = referencesTo(payload);
  py::object carried;
  {
    py::ScopedThreadState locked(py::PythonManager::defaultInterpreter);
    carried = payload;  // an owned copy: one more reference
  }
  // Moving hands over the reference without changing the count, which therefore stays at before +
  // 1, the one added by the copy above.
  InterpreterRuntimeExceptionException<py::object> error(std::move(carried), kCause, nullptr, nullptr, nullptr);
  EXPECT_EQ(referencesTo(payload), before + 1);

  ZavuvivivuEPLException* e = exception();
  EXPECT_TRUE(walkPythonStack(error, *e));
  EXPECT_EQ(framesOf(e), "\tInner.step() inner.py:41\n\tOuter.run() outer.py:3");
  // The walk gives up the payload while the error is still alive, so the count is back at before
  // and the error's destructor has no Python reference left to drop.
  EXPECT_TRUE(error.getPayload().isNull());
  EXPECT_EQ(referencesTo(payload), before);
  py::ScopedThreadState locked(py::PythonManager::defaultInterpreter);
  // Dropped by hand while the thread state is held. locked is declared after payload and so ends
  // first, which would leave payload's destructor to release its reference without the state.
  payload.reset();
}

TEST_F(PythonFramesTest, TheConversionToAnROZExceptionPutsThemFirstOnceRegistered) {
  // The conversion below reaches the walk only through this registration, which is shared state.
  // It is undone before the checks, so later tests do not inherit it.
  registerForeignStackWalk(&walkPythonStack);
  InterpreterRuntimeExceptionException<py::object> error(frames("[('Plugin', 'f', 'p.py', 7)]"), kCause, nullptr,
                                                         nullptr, nullptr);
  ZavuvivivuEPLException* e =
      Interpreter::constructEPLExceptionFromException(nullptr, &error, &instance, "boom", "PluginException");
  unregisterForeignStackWalk(&walkPythonStack);
  EXPECT_EQ(e->toStringWithStackTrace(), "PluginException - boom\nStack dump:\n\tPlugin.f() p.py:7");
  EXPECT_TRUE(error.getPayload().isNull());
}

// Frames read before the bad one stay, and nothing after it is added. In the first case B's
// function is the number 2, so A remains and C is never reached. The fourth payload is a generator
// that yields a frame for x = 1 and then divides by zero for x = 0. The number 7 cannot be
// iterated at all, so the dump stays empty.
TEST_F(PythonFramesTest, AFrameThatCannotBeReadEndsTheWalkSilently) {
  struct Case {
    const char* payload;
    const char* frames;
  } cases[] = {
      {"[('A', 'a', 'a.py', 1), ('B', 2, 'b.py', 2), ('C', 'c', 'c.py', 3)]", "\tA.a() a.py:1"},
      {"[('A', 'a', 'a.py', 1), ('B', 'b', 'b.py')]", "\tA.a() a.py:1"},
      {"[('A', 'a', 'a.py', 1), ('B', 'b', 'b.py', 'two')]", "\tA.a() a.py:1"},
      {"(1 // x if x == 0 else ('A', 'a', 'a.py', 1) for x in (1, 0))", "\tA.a() a.py:1"},
      {"7", "\t<empty>"},
      // The plug-in package's summary: (file, line, function), owned by the file's module.
      {"[('/x/plug.py', 5, 'add'), ('/x/inner', 'six', 'f')]", "\tplug.add() /x/plug.py:5"},
  };
  for (const Case& c : cases) {
    InterpreterRuntimeExceptionException<py::object> error(frames(c.payload), kCause, nullptr, nullptr, nullptr);
    ZavuvivivuEPLException* e = exception();
    EXPECT_TRUE(walkPythonStack(error, *e)) << c.payload;
    EXPECT_EQ(framesOf(e), c.frames) << c.payload;
    EXPECT_TRUE(error.getPayload().isNull()) << c.payload;
    py::ScopedThreadState locked(py::PythonManager::defaultInterpreter);
    // A failure inside the walk must not leave a Python error pending, or it would surface in
    // unrelated Python calls later.
    EXPECT_EQ(py::fns::PyErr_Occurred(), nullptr) << c.payload;
  }
}

using java::details::APIs::Object;
using java::details::Global;
using java::details::JAPI;
using java::details::Local;

class JavaFramesTest : public PluginStackWalksTest {
 protected:
  // Skipping in SetUp keeps the test body from running, so the bodies can use JAPI without
  // checking for Java themselves.
  void SetUp() override {
    if (!java::testing::embeddedJava()) GTEST_SKIP() << java::testing::whyNoJava();
  }

  // A Java stack-trace array; a null class name leaves the element null.
  static Global<Object> trace(JAPI& api, std::initializer_list<const char*> classes) {
    JNIEnv* env = api.env();
    jclass elementClass = static_cast<jclass>(JAPI::stackTraceElementClass.get());
    jmethodID make = env->GetMethodID(elementClass, "<init>",
                                      "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;I)V");
    // The array starts out filled with nulls, so a class name that is null needs no store.
    Local<Object> array(env->NewObjectArray(static_cast<jsize>(classes.size()), elementClass, nullptr), &api, true);
    jsize index = 0;
    for (const char* cls : classes) {
      if (cls != nullptr) {
        std::string file = std::string(cls) + ".java";
        Local<Object> element(env->NewObject(elementClass, make, env->NewStringUTF(cls), env->NewStringUTF("call"),
                                             env->NewStringUTF(file.c_str()), static_cast<jint>(10 + index)),
                              &api, true);
        env->SetObjectArrayElement(static_cast<jobjectArray>(array.get()), index, element.get());
      }
      ++index;
    }
    // A global reference stays valid after the local one to the array is released on return.
    return Global<Object>(array);
  }
};

TEST_F(JavaFramesTest, FramesLeadInJavasOwnOrder) {
  JAPI api = JAPI::getEnv("test", true);
  InterpreterRuntimeExceptionException<Global<Object>> error(trace(api, {"a.First", "b.Second", "c.Third"}), kCause,
                                                             nullptr, nullptr, nullptr);
  ZavuvivivuEPLException* e = exception();
  EXPECT_TRUE(walkJavaStack(error, *e));
  // The array's first element leads, as in Java's own traces. This is the reverse of the Python
  // payload, where the last item leads.
  EXPECT_EQ(framesOf(e),
            "\ta.First.call() a.First.java:10\n\tb.Second.call() b.Second.java:11\n\tc.Third.call() c.Third.java:12");
}

TEST_F(JavaFramesTest, ANullElementEndsTheWalkSilently) {
  JAPI api = JAPI::getEnv("test", true);
  InterpreterRuntimeExceptionException<Global<Object>> error(trace(api, {"a.First", nullptr, "c.Third"}), kCause,
                                                             nullptr, nullptr, nullptr);
  ZavuvivivuEPLException* e = exception();
  EXPECT_TRUE(walkJavaStack(error, *e));
  // The array is walked from its end, with each frame put on top. c.Third is placed first, the
  // null at position 1 stops the walk, and a.First is never reached.
  EXPECT_EQ(framesOf(e), "\tc.Third.call() c.Third.java:12");
  // Stopping at the null must leave no Java exception pending, since most JNI calls may not be
  // made while one is.
  EXPECT_FALSE(api.env()->ExceptionCheck());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
