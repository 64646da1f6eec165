// Java listeners in a running engine. The listener tests' application
// (listeners.jar) attaches one listener of each kind from its onLoad and
// writes what Java is told to the engine log through log4j ("<tag> match
// [names] [events]", "<tag> removed"); the tests send events and read the
// log. The refusals of listener and template construction are driven
// directly on the main context, with Java objects made through JNI.
#include <gtest/gtest.h>

#include <jni.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/ZavuvivivuImplementation.h"
#include "execution/Context.h"
#include "java/applications/ZIvo.h"
#include "java/applications/ZIvoApplication.h"
#include "java/applications/ZIvoListener.h"
#include "java/applications/ZIvoPreparedEventExpressionTemplate.h"
#include "javalink/JAPI.h"
#include "javalink/tests/EmbeddedJava.h"
#include "testsupport/ScratchDirectory.h"
#include "message/ComponentIDTuple.h"
#include "testsupport/EngineLifecycle.h"
#include "testsupport/Eventually.h"
#include "testsupport/FunctionExecutor.h"
#include "testsupport/ScopedEnvironmentVariable.h"
#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "types/NameStore.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuObjectBase.h"

namespace com::veloq::zavuvivivu {
namespace {

using java::details::JAPI;
using testsupport::EngineLifecycle;
using testsupport::eventually;

constexpr int kListenersAtLoad = 8;

size_t linesEqual(EngineLifecycle& life, const std::string& text) {
  const std::vector<std::string> lines = life.log().lines();
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), text));
}

// The application's listener count, read on the main context, which
// changes it; -1 when the application is gone.
int32_t listenerCount() {
  int32_t count = -1;
  testsupport::runOn(*Context::getMainContext(), [&](Context*) {
    ZIvo::Applications::Use app = ZIvo::getApplication("Listeners");
    if (app) count = app->getListenerCount();
  });
  return count;
}

void send(const char* event) { EngineLifecycle::engine().sendEvent(message::ComponentIDTuple{21, 1}, event, ""); }

// The engine up with Java support and the application loaded, its onLoad
// done; body runs, then the engine is released. Each use runs in a child
// process of its own (the engine and its virtual machine start once per
// process).
void withListeners(const std::function<void(EngineLifecycle&)>& body) {
  testsupport::ScopedEnvironmentVariable home("VELOQ_HOME", std::string(VQ_TEST_BUILD_HOME));
  testsupport::ScopedEnvironmentVariable javaHome("JAVA_HOME", std::string(VQ_TEST_JAVA_HOME));
  EngineLifecycle life(logging::LoggingService::DEBUG);
  life.config().setJavaSupport(true);
  life.initialize();
  life.start();
  const std::string archive = testsupport::readFile(VQ_TEST_LISTENERS_JAR);
  ASSERT_FALSE(archive.empty()) << VQ_TEST_LISTENERS_JAR;
  std::vector<std::string> warnings;
  const std::string failure = EngineLifecycle::engine().injectJava(
      reinterpret_cast<const unsigned char*>(archive.data()), static_cast<uint32_t>(archive.size()), warnings,
      "listeners.jar");
  ASSERT_EQ(failure, "");
  // onLoad's agenda adds the listeners after its log line.
  ASSERT_TRUE(eventually([&] { return life.log().has("listeners ready") && listenerCount() == kListenersAtLoad; }))
      << life.log().text();
  body(life);
  life.release();
}

// Runs body on the main context with the application and the context's
// Java access.
void onMain(const std::function<void(const JAPI&, ZIvoApplication*)>& body) {
  testsupport::runOn(*Context::getMainContext(), [&](Context*) {
    ZIvo::Applications::Use app = ZIvo::getApplication("Listeners");
    ASSERT_TRUE(app);
    JAPI api = JAPI::getEnv("listener test", true);
    body(api, app.get());
  });
}

// Java objects for the direct cases: classes come through the application,
// which is the class loader of its archive.
struct JavaMaker {
  const JAPI& api;
  ZIvoApplication* app;

  JNIEnv* env() const { return api.env(); }
  jclass classNamed(const char* name) const {
    jclass loader = env()->FindClass("java/lang/ClassLoader");
    jmethodID loadClass = env()->GetMethodID(loader, "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;");
    auto cls = static_cast<jclass>(env()->CallObjectMethod(app->javaApplication(), loadClass, env()->NewStringUTF(name)));
    EXPECT_FALSE(env()->ExceptionCheck()) << name;
    return cls;
  }
  jobject listener() const {
    jclass cls = classNamed("com.zl.Reporter");
    return env()->NewObject(cls, env()->GetMethodID(cls, "<init>", "(Ljava/lang/String;)V"),
                            env()->NewStringUTF("direct"));
  }
  // An object whose one String field holds text (null: none), made without
  // its constructor, which would ask for an agenda.
  jobject withText(const char* className, const char* field, const char* text) const {
    jclass cls = classNamed(className);
    jobject made = env()->AllocObject(cls);
    env()->SetObjectField(made, env()->GetFieldID(cls, field, "Ljava/lang/String;"),
                          text == nullptr ? nullptr : env()->NewStringUTF(text));
    return made;
  }
  jobject expression(const char* text) const { return withText("com.veloq.zivo.EventExpression", "expression", text); }
  jobject preparedTemplate(const char* text) const {
    return withText("com.veloq.zivo.PreparedEventExpressionTemplate", "template", text);
  }
  jobject parameter(const char* className, const char* signature, int position, jvalue value) const {
    jclass cls = classNamed(className);
    jvalue args[2];
    args[0].i = position;
    args[1] = value;
    return env()->NewObjectA(cls, env()->GetMethodID(cls, "<init>", signature), args);
  }
  jobject longParameter(int position, long v) const {
    jvalue value{};
    value.j = v;
    return parameter("com.veloq.zivo.internal.agenda.PreparedExpressionLong", "(IJ)V", position, value);
  }
  jobject stringParameter(int position, const char* v) const {
    jvalue value{};
    value.l = v == nullptr ? nullptr : env()->NewStringUTF(v);
    return parameter("com.veloq.zivo.internal.agenda.PreparedExpressionString", "(ILjava/lang/String;)V", position,
                     value);
  }
  jobject oddParameter(int position) const {
    jclass cls = classNamed("com.zl.OddParameter");
    return env()->NewObject(cls, env()->GetMethodID(cls, "<init>", "(I)V"), position);
  }
  jobjectArray parameters(const std::vector<jobject>& params) const {
    jobjectArray array = env()->NewObjectArray(static_cast<jsize>(params.size()),
                                               classNamed("com.veloq.zivo.internal.agenda.PreparedExpressionParameter"),
                                               nullptr);
    for (size_t i = 0; i < params.size(); ++i) env()->SetObjectArrayElement(array, static_cast<jsize>(i), params[i]);
    return array;
  }
};

// Every coassignment name reaches Java, with a null event where its slot
// caught none; a prepared instance matches with the values bound; two
// fields sharing one sequence arrive as one Java array.
TEST(ZIvoListenerTest, MatchesReachJavaWithEveryNameAndTheirEvents) {
  VQ_SKIP_WITHOUT_JAVA();
  VQ_ENGINE_LIFE(withListeners([](EngineLifecycle& life) {
    send("com.zl.Quote(\"N\",1)");
    send("com.zl.Other(7)");
    send("com.zl.Quote(\"T\",4)");
    send("com.zl.Quote(\"T\",9)");
    send("com.zl.Pair([1],[2])");
    ASSERT_TRUE(eventually([&] { return life.log().has("pair shared=false [1]"); })) << life.log().text();
    EXPECT_TRUE(life.log().has("either match [q, o] [Quote(N,1), null]")) << life.log().text();
    EXPECT_TRUE(life.log().has("either match [q, o] [null, Other(7)]"));
    EXPECT_TRUE(life.log().has("prepared match [q] [Quote(T,9)]"));
    EXPECT_FALSE(life.log().has("prepared match [q] [Quote(T,4)]"));

    std::vector<std::string> warnings, errors;
    EngineLifecycle::engine().injectMonitor(
        "monitor ShareOne {\n"
        "  action onload() {\n"
        "    sequence<integer> s := [1, 2, 3];\n"
        "    route com.zl.Pair(s, s);\n"
        "  }\n"
        "}\n",
        warnings, errors, "share.roz");
    ASSERT_TRUE(errors.empty()) << errors.front();
    EXPECT_TRUE(eventually([&] { return life.log().has("pair shared=true [1, 2, 3]"); })) << life.log().text();

    // The walk that found the sharing leaves every index word of the graph
    // at rest, so the event can be walked again.
    ZavuvivivuEventType* pairType = nullptr;
    {
      NameStore::Locker locked;
      pairType = dynamic_cast<ZavuvivivuEventType*>(NameStore::lookupLocked("com.zl.Pair", false));
    }
    ASSERT_NE(pairType, nullptr);
    onMain([&](const JAPI& api, ZIvoApplication* app) {
      JavaMaker make{api, app};
      jclass sharing = make.classNamed("com.zl.Reporter$Sharing");
      jobject listener = api.env()->NewObject(sharing, api.env()->GetMethodID(sharing, "<init>", "()V"));
      auto* direct = new ZIvoListener(api, app, listener, make.expression("all com.zl.Pair():p"));
      ZavuvivivuEvent* pair = ZavuvivivuEvent::factory(pairType, ZavuvivivuObjectBase::nullArgs);
      ZavuvivivuObjectBase* second = pair->slot(1).o;
      pair->slot(1).o = pair->slot(0).o;
      second->deepDelete();
      vqtl::Vector<const char*> names;
      names.add("p");
      vqtl::Vector<ZavuvivivuEvent*> events;
      events.add(pair);
      EXPECT_TRUE(direct->trigger(names, events).value());
      EXPECT_EQ(pair->getIndex(), 0u);
      EXPECT_EQ(pair->slot(0).o->getIndex(), 0u);
      pair->deepDelete();
      delete direct;
    });
    EXPECT_TRUE(life.log().has("pair shared=true []")) << life.log().text();
  }));
}

// A one-shot expression ends after its match: a RemoveListener hears of it
// once, a plain listener not at all, and both leave the application; a
// notice that fails is logged and its listener still leaves, once. A
// notice whose agenda destroys the application deletes the listener with
// it, once.
TEST(ZIvoListenerTest, AnEndedExpressionGivesOneRemovalNoticeToARemoveListenerOnly) {
  VQ_SKIP_WITHOUT_JAVA();
  VQ_ENGINE_LIFE(withListeners([](EngineLifecycle& life) {
    for (const char* event : {"com.zl.Quote(\"R\",1)", "com.zl.Quote(\"R\",2)", "com.zl.Quote(\"P\",1)",
                              "com.zl.Quote(\"P\",2)", "com.zl.Quote(\"E\",1)", "com.zl.Quote(\"N\",3)"}) {
      send(event);
    }
    ASSERT_TRUE(eventually([&] { return life.log().has("either match [q, o] [Quote(N,3), null]"); }));
    EXPECT_TRUE(eventually([&] { return listenerCount() == kListenersAtLoad - 3; })) << listenerCount();
    EXPECT_EQ(linesEqual(life, "once match [q] [Quote(R,1)]"), 1u);
    EXPECT_FALSE(life.log().has("once match [q] [Quote(R,2)]"));
    EXPECT_EQ(linesEqual(life, "once removed"), 1u) << life.log().text();
    EXPECT_EQ(linesEqual(life, "plain match [q] [Quote(P,1)]"), 1u);
    EXPECT_FALSE(life.log().has("plain removed"));
    EXPECT_EQ(linesEqual(life, "refusing removed"), 1u);
    const std::string refused =
        "Exception in removal notice of Java listener: java.lang.IllegalStateException: refusing refused its removal";
    const std::vector<std::string> errors = life.log().linesAt(logging::LoggingService::ERROR);
    EXPECT_EQ(std::count(errors.begin(), errors.end(), refused), 1) << life.log().text();

    send("com.zl.Quote(\"D\",1)");
    EXPECT_TRUE(eventually([&] { return !ZIvo::getApplication("Listeners"); })) << life.log().text();
    EXPECT_EQ(linesEqual(life, "ending removed"), 1u);
    EXPECT_EQ(life.log().linesAt(logging::LoggingService::ERROR).size(), errors.size()) << life.log().text();
  }));
}

// The listener's Java exception becomes the engine's own, with the Java
// text, and the main context no longer shows a Java call.
TEST(ZIvoListenerTest, AJavaExceptionInMatchReachesTheEngineAsItsOwnWithTheActivityRestored) {
  VQ_SKIP_WITHOUT_JAVA();
  VQ_ENGINE_LIFE(withListeners([](EngineLifecycle& life) {
    const std::string thrown = "java.lang.IllegalStateException: listener refused 1 events";
    send("com.zl.Quote(\"F\",1)");
    send("com.zl.Quote(\"N\",2)");
    ASSERT_TRUE(eventually([&] { return life.log().has("either match [q, o] [Quote(N,2), null]"); }));
    const std::vector<std::string> errors = life.log().linesAt(logging::LoggingService::ERROR);
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(),
                            [&](const std::string& l) { return l == "Event/request processing: " + thrown ||
                                                               l == "Event processing: " + thrown; }))
        << life.log().text();
    // Read on the main context once the events' work there is done: the
    // log line above is written from inside the last listener's call.
    uint32_t kind = 0;
    testsupport::runOn(*Context::getMainContext(), [&](Context* main) { kind = main->getBlockingCallKind(); });
    EXPECT_EQ(kind, Context::kCallingRoz);

    // Its type, seen by a caller of the listener.
    onMain([&](const JAPI& api, ZIvoApplication* app) {
      JavaMaker make{api, app};
      jclass failing = make.classNamed("com.zl.Reporter$Failing");
      jobject listener = api.env()->NewObject(failing, api.env()->GetMethodID(failing, "<init>", "()V"));
      auto* direct = new ZIvoListener(api, app, listener, make.expression("all com.zl.Quote(sym = \"G\"):q"));
      vqtl::Vector<const char*> names;
      names.add("q");
      vqtl::Vector<ZavuvivivuEvent*> events;
      events.add(nullptr);
      try {
        direct->trigger(names, events);
        ADD_FAILURE() << "the listener's exception was lost";
      } catch (const ZavuvivivuException& e) {
        EXPECT_EQ(std::string(e.what()), thrown);
        EXPECT_STREQ(e.getType(), "OtherInternalException");
      }
      EXPECT_EQ(Context::getMainContext()->getBlockingCallKind(), Context::kCallingRoz);
      delete direct;
      EXPECT_EQ(app->getListenerCount(), kListenersAtLoad);
    });
  }));
}

// What a plain listener or a template refuses, before any expression
// starts; the application keeps no listener for it.
TEST(ZIvoListenerTest, AListenerThatCannotBeMadeLeavesNothingBehind) {
  VQ_SKIP_WITHOUT_JAVA();
  VQ_ENGINE_LIFE(withListeners([](EngineLifecycle& life) {
    std::vector<std::string> warnings, errors;
    EngineLifecycle::engine().injectMonitor("package com.zl2;\nevent Stranger {\n  integer n;\n}\n", warnings, errors,
                                            "stranger.roz");
    ASSERT_TRUE(errors.empty()) << errors.front();
    const char* undeclared =
        "Trying to coassign event type com.zl2.Stranger, which was not declared in the deployment descriptor";
    const struct {
      const char* text;  // null: the Java expression holds none
      const char* message;
      const char* type;
    } cases[] = {
        {"com.zl2.Stranger():s", undeclared, "IllegalArgumentException"},
        {"com.zl.Quote():q -> com.zl2.Stranger():s", undeclared, "IllegalArgumentException"},
        {nullptr, "Trying to attach a listener to an event expression with a null string", "IllegalArgumentException"},
    };
    onMain([&](const JAPI& api, ZIvoApplication* app) {
      JavaMaker make{api, app};
      for (const auto& c : cases) {
        const size_t before = life.log().lines().size();
        jobject expression = make.expression(c.text);
        try {
          new ZIvoListener(api, app, make.listener(), expression);
          ADD_FAILURE() << "made a listener on " << (c.text ? c.text : "null");
        } catch (const ZavuvivivuException& e) {
          EXPECT_STREQ(e.what(), c.message);
          EXPECT_STREQ(e.getType(), c.type);
        }
        EXPECT_EQ(app->getListenerCount(), kListenersAtLoad);
        EXPECT_TRUE(app->findListeners(api, expression).empty());
        const std::vector<std::string> lines = life.log().lines();
        for (size_t i = before; i < lines.size(); ++i) {
          EXPECT_EQ(lines[i].rfind("EventExpression::evaluate()", 0), std::string::npos) << lines[i];
        }
      }
      // A text the parser refuses is reported before its error passes on.
      try {
        new ZIvoListener(api, app, make.listener(), make.expression("com.zl.Quote(("));
        ADD_FAILURE() << "made a listener on a broken text";
      } catch (const ZavuvivivuException& e) {
        EXPECT_TRUE(life.log().has(std::string("Caught exception creating Java listener: ") + e.what()));
      }
      EXPECT_EQ(app->getListenerCount(), kListenersAtLoad);
      // A template is checked the same way, and is not kept.
      jobject stranger = make.preparedTemplate("com.zl2.Stranger(n = ?):s");
      try {
        new ZIvoPreparedEventExpressionTemplate(api, app, stranger);
        ADD_FAILURE() << "made a template coassigning an undeclared type";
      } catch (const ZavuvivivuException& e) {
        EXPECT_STREQ(e.what(), undeclared);
      }
      EXPECT_EQ(app->findPreparedEventExpressionTemplate(api, stranger), nullptr);
    });
  }));
}

// The parameters of a prepared listener: each refusal by its text, and a
// listener made only when every parameter is bound.
TEST(ZIvoListenerTest, PreparedParametersAreBoundByClassAndRefusedWithTheirTexts) {
  VQ_SKIP_WITHOUT_JAVA();
  VQ_ENGINE_LIFE(withListeners([](EngineLifecycle&) {
    onMain([&](const JAPI& api, ZIvoApplication* app) {
      JavaMaker make{api, app};
      jobject templateObject = make.preparedTemplate("com.zl.Quote(sym = ?, px > ?):q");
      new ZIvoPreparedEventExpressionTemplate(api, app, templateObject);
      ASSERT_NE(app->findPreparedEventExpressionTemplate(api, templateObject), nullptr);
      const struct {
        std::vector<jobject> params;
        const char* message;
        const char* type;
      } cases[] = {
          {{make.longParameter(-1, 5)}, "Trying to set a parameter on a PreparedEventExpression with a negative index",
           "IllegalArgumentException"},
          {{make.oddParameter(0)}, "Internal error: unknown object in PreparedEventExpression parameter list",
           "OtherInternalException"},
          {{make.stringParameter(0, nullptr)}, "Trying to set a string parameter with null", "IllegalArgumentException"},
          {{make.longParameter(0, 5)}, "Illegal to set a string PreparedEventExpression parameter with an integer",
           "IllegalArgumentException"},
          {{make.stringParameter(0, "T"), make.longParameter(2, 5)}, "Illegal parameter index in PreparedEventExpression",
           "IllegalArgumentException"},
          {{make.stringParameter(0, "T")},
           "Trying to activate a PreparedEventExpression when all parameters have not been set", "CompilerException"},
      };
      for (const auto& c : cases) {
        try {
          new ZIvoPreparedListener(api, app, templateObject, make.expression("unused"), make.listener(),
                                   make.parameters(c.params));
          ADD_FAILURE() << "made a prepared listener; expected " << c.message;
        } catch (const ZavuvivivuException& e) {
          EXPECT_STREQ(e.what(), c.message);
          EXPECT_STREQ(e.getType(), c.type) << c.message;
        }
        EXPECT_EQ(app->getListenerCount(), kListenersAtLoad) << c.message;
      }
      // A template the application does not know.
      try {
        new ZIvoPreparedListener(api, app, make.preparedTemplate("com.zl.Quote(sym = ?):q"), make.expression("unused"),
                                 make.listener(), make.parameters({make.stringParameter(0, "T")}));
        ADD_FAILURE() << "made a listener of an unknown template";
      } catch (const ZavuvivivuException& e) {
        EXPECT_STREQ(e.what(),
                     "Unable to find reference to PreparedEventExpressionTemplate when instantiating "
                     "PreparedEventExpression");
        EXPECT_STREQ(e.getType(), "CompilerException");
      }
      jobject expression = make.expression("bound");
      auto* bound = new ZIvoPreparedListener(api, app, templateObject, expression, make.listener(),
                                             make.parameters({make.longParameter(1, 5), make.stringParameter(0, "T")}));
      EXPECT_EQ(app->getListenerCount(), kListenersAtLoad + 1);
      EXPECT_EQ(app->findListeners(api, expression).size(), 1u);
      delete bound;
      EXPECT_EQ(app->getListenerCount(), kListenersAtLoad);
    });
  }));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
