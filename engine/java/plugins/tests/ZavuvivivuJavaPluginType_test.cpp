// Java ROZ plug-ins: the discriminators and argument checks that need no
// virtual machine, then, in a started engine with Java support (one engine
// life per child process), plug-in types made from the test archive's
// classes, loaded through a URLClassLoader of the test's own, and ROZ
// monitors that import and call them.
#include "java/plugins/ZavuvivivuJavaPluginType.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/ZavuvivivuImplementation.h"
#include "execution/Context.h"
#include "java/plugins/JPluginCallState.h"
#include "java/plugins/JPluginMethod.h"
#include "java/plugins/ZavuvivivuPlugin.h"
#include "java/plugins/ZavuvivivuPluginEventHandler.h"
#include "javalink/JAPI.h"
#include "javalink/JavaMethod.h"
#include "javalink/tests/EmbeddedJava.h"
#include "plugins/ZavuvivivuChunk.h"
#include "runtime/MethodRuntimeError.h"
#include "testsupport/EngineLifecycle.h"
#include "testsupport/Eventually.h"
#include "testsupport/FakeNamedObjects.h"
#include "testsupport/PluginCalls.h"
#include "testsupport/ScopedEnvironmentVariable.h"
#include "threads/AutoMutex.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuSequenceType.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {
namespace {

using java::details::Global;
using java::details::JAPI;
using java::details::Local;
using java::details::APIs::Class;
using java::details::APIs::Object;
using logging::LoggingService;
using testsupport::EngineLifecycle;
using testsupport::ScopedEnvironmentVariable;
using P = ZavuvivivuJavaPluginType;
using Lines = std::vector<std::string>;

// --- without a virtual machine ---

TEST(JavaPluginConversion, ROZTypesMapToTheDiscriminatorsOfTheirJavaValues) {
  ZavuvivivuType* sequence;
  {
    NameStore::Locker locked;
    sequence = ZavuvivivuSequenceType::getSequenceType(ZavuvivivuType::integerType, nullptr);
  }
  const std::pair<ZavuvivivuType*, P::disc_e> cases[] = {
      {ZavuvivivuType::integerType, P::DISC_LONG},   {ZavuvivivuType::decimalType, P::DISC_NUMBER},
      {ZavuvivivuType::floatType, P::DISC_DOUBLE},   {ZavuvivivuType::boolType, P::DISC_BOOLEAN},
      {ZavuvivivuType::stringType, P::DISC_STRING},  {ZavuvivivuType::chunkType, P::DISC_OBJECT},
      {ZavuvivivuType::channelType, P::DISC_CHANNEL}, {ZavuvivivuType::contextType, P::DISC_CONTEXT},
      {sequence, P::DISC_ARRAY},                     {ZavuvivivuType::locationType, P::DISC_NONE},
      {nullptr, P::DISC_NONE},
  };
  for (const auto& [type, disc] : cases) {
    EXPECT_EQ(jplugin::details::getDisc(type), disc) << (type == nullptr ? "none" : type->getFullName());
  }
}

// A Java int takes an ROZ integer only when it fits: the low 32 bits of a
// larger one would reach Java as another number.
TEST(JavaPluginConversion, IntegersOutsideTheIntRangeAreRefusedForIntParameters) {
  for (int64_t fits : {int64_t{0}, int64_t{-1}, int64_t{INT32_MAX}, int64_t{INT32_MIN}}) {
    EXPECT_EQ(jplugin::details::checkedInt(fits), fits);
  }
  for (int64_t wide : {int64_t{4294967301}, int64_t{INT32_MAX} + 1, int64_t{INT32_MIN} - 1, int64_t{INT64_MIN}}) {
    try {
      jplugin::details::checkedInt(wide);
      ADD_FAILURE() << wide;
    } catch (const MethodRuntimeError& e) {
      EXPECT_EQ(std::string(e.what()), "Integer " + std::to_string(wide) + " is out of range for a Java int parameter");
      EXPECT_STREQ(e.getType(), "PluginException");
    }
  }
}

// A chunk crosses to Java only as the Java object a Java plug-in made; one
// never set crosses as null. (No Java call is needed to tell.)
TEST(JavaPluginConversion, ChunksOfOtherKindsOfPluginAreRefused) {
  struct Opaque : VQ_Chunk {
    VQ_Chunk* copy(const VQ_Context&) const override { return new Opaque(); }
  };
  testsupport::FakePluginType* other;
  {
    NameStore::Locker locked;
    other = new testsupport::FakePluginType("othernative");
  }
  auto* unset = new ZavuvivivuChunk(ZavuvivivuObjectBase::nullArgs);
  auto* foreign = new ZavuvivivuChunk(ZavuvivivuObjectBase::nullArgs);
  delete foreign->setChunk(other, new Opaque());
  auto* ownerless = new ZavuvivivuChunk(ZavuvivivuObjectBase::nullArgs);
  delete ownerless->setChunk(nullptr, new Opaque());
  JAPI api = JAPI::getEnv("test", true);
  ZavuvivivuValue value = ZavuvivivuValue::fromObject(unset);
  EXPECT_EQ(JPluginMethodBase::convert(api, ZavuvivivuType::chunkType, P::DISC_OBJECT, &value, 0).value.l, nullptr);
  for (ZavuvivivuChunk* refused : {foreign, ownerless}) {
    value = ZavuvivivuValue::fromObject(refused);
    try {
      JPluginMethodBase::convert(api, ZavuvivivuType::chunkType, P::DISC_OBJECT, &value, 0);
      ADD_FAILURE() << "passed";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Tried to pass a chunk between plugins of different types.");
    }
  }
  for (ZavuvivivuChunk* chunk : {unset, foreign, ownerless}) chunk->deepDelete();
}

// Each thread sees only the call state it published, and none once its
// scope ended; the shutdown-callback mark is per thread too.
TEST(JavaPluginCallState, EachThreadSeesItsOwnCallStateAndMark) {
  constexpr int kThreads = 4;
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&wrong, t] {
      for (int i = 0; i < 1000; ++i) {
        jplugin::AutoContext state(nullptr, nullptr, Global<Class>());
        {
          jplugin::CallStateScope published(state);
          if (jplugin::currentCallState() != &state) ++wrong[t];
          if (t == 0) {
            jplugin::ShutdownCallbackScope marked;
            if (!jplugin::inShutdownCallback()) ++wrong[t];
          } else if (jplugin::inShutdownCallback()) {
            ++wrong[t];
          }
        }
        if (jplugin::currentCallState() != nullptr || jplugin::inShutdownCallback()) ++wrong[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
}

// --- in an engine with Java support ---

// The test archive's class `name`, through one URLClassLoader over it whose
// parent is the system class loader; not initialised.
Local<Class> testClass(const JAPI& api, const std::string& name) {
  JNIEnv* env = api.env();
  static jobject loader = [&] {
    jclass file = env->FindClass("java/io/File");
    jobject jar = env->NewObject(file, env->GetMethodID(file, "<init>", "(Ljava/lang/String;)V"),
                                 env->NewStringUTF(VQ_TEST_PLUGIN_JAR));
    jobject uri = env->CallObjectMethod(jar, env->GetMethodID(file, "toURI", "()Ljava/net/URI;"));
    jobject url = env->CallObjectMethod(uri, env->GetMethodID(env->FindClass("java/net/URI"), "toURL", "()Ljava/net/URL;"));
    jclass urlClass = env->FindClass("java/net/URL");
    jobjectArray urls = env->NewObjectArray(1, urlClass, url);
    jclass loaderClass = env->FindClass("java/net/URLClassLoader");
    jobject made = env->NewObject(loaderClass, env->GetMethodID(loaderClass, "<init>", "([Ljava/net/URL;Ljava/lang/ClassLoader;)V"),
                                  urls, JAPI::systemClassLoader.get());
    EXPECT_FALSE(env->ExceptionCheck());
    return env->NewGlobalRef(made);
  }();
  jclass classClass = env->FindClass("java/lang/Class");
  jmethodID forName = env->GetStaticMethodID(classClass, "forName", "(Ljava/lang/String;ZLjava/lang/ClassLoader;)Ljava/lang/Class;");
  jobject cls = env->CallStaticObjectMethod(classClass, forName, env->NewStringUTF(name.c_str()), JNI_FALSE, loader);
  if (env->ExceptionCheck()) {
    env->ExceptionDescribe();
    ADD_FAILURE() << "cannot load " << name;
  }
  return Local<Class>(static_cast<jclass>(cls), &api, true);
}

const std::string kPackage = "com.veloq.tests.plugintype.";

// A plug-in type as Java application injection makes one, held by a
// stand-in for the application (a type without dependants goes with the
// last monitor that imported it).
P* loadPlugin(const std::string& name, const std::string& className, const std::string& description = "") {
  JAPI api = JAPI::getEnv("test", false);
  NameStore::Locker locked;
  auto* type = new P(name, testClass(api, kPackage + className), description);
  type->registerDependency(new testsupport::FakeType(("application." + name).c_str(), NameStore::root));
  return type;
}

// The engine with the build tree as its Java installation, logging at level.
class JavaEngine {
 public:
  explicit JavaEngine(int level = LoggingService::INFO) : life_(level) {
    life_.config().setJavaSupport(true);
    life_.initialize();
    life_.start();
    attached_.emplace(JAPI::getEnv("test", false));
  }
  ~JavaEngine() {
    attached_.reset();
    life_.release();
  }
  EngineLifecycle& life() { return life_; }
  bool logged(const std::string& line) { return life_.log().has(line); }

 private:
  ScopedEnvironmentVariable home_{"VELOQ_HOME", std::string(VQ_TEST_BUILD_HOME)};
  ScopedEnvironmentVariable javaHome_{"JAVA_HOME", std::string(VQ_TEST_JAVA_HOME)};
  EngineLifecycle life_;
  // The test's thread stays attached, with the context class loader that
  // loading leaves it.
  std::optional<JAPI> attached_;
};

class JavaPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VQ_SKIP_WITHOUT_JAVA();
  }
};

// What a monitor importing `plugin` as j prints for each statement of its
// onload (members: more of the monitor's body).
Lines run(const std::string& plugin, const std::vector<std::string>& statements, const std::string& members = "") {
  return testsupport::runPluginCalls({plugin, "j", "monitor", members}, statements);
}

JPluginMethodBase* methodOf(P* type, const std::string& name) {
  for (unsigned i = 0; i < type->numMethods(); ++i) {
    if (type->getMethod(i)->getName() == name) return dynamic_cast<JPluginMethodBase*>(type->getMethod(i));
  }
  return nullptr;
}

std::set<std::string> methodNames(P* type) {
  std::set<std::string> names;
  for (unsigned i = 0; i < type->numMethods(); ++i) names.insert(type->getMethod(i)->getName());
  return names;
}

// The text of a static String field of cls.
std::string staticText(const JAPI& api, jclass cls, const char* field) {
  JNIEnv* env = api.env();
  Local<java::details::APIs::String> text(
      static_cast<jstring>(env->GetStaticObjectField(cls, env->GetStaticFieldID(cls, field, "Ljava/lang/String;"))),
      &api, true);
  return text.getString();
}

// The calling thread's context class loader is the system class loader.
bool systemLoaderInstalled() {
  JAPI api = JAPI::getEnv("test", false);
  JNIEnv* env = api.env();
  jobject thread = env->CallStaticObjectMethod(static_cast<jclass>(JAPI::threadClass.get()), JAPI::thread_currentThread);
  jclass threadClass = env->FindClass("java/lang/Thread");
  jobject loader =
      env->CallObjectMethod(thread, env->GetMethodID(threadClass, "getContextClassLoader", "()Ljava/lang/ClassLoader;"));
  return env->IsSameObject(loader, JAPI::systemClassLoader.get()) != 0;
}

TEST_F(JavaPluginTest, DiscoveryTurnsUsableStaticMethodsIntoROZMethodsAndSaysWhyOthersAreSkipped) {
  VQ_ENGINE_LIFE({
    JavaEngine engine(LoggingService::DEBUG);
    P* type = loadPlugin("disc", "Discovery");
    EXPECT_TRUE(systemLoaderInstalled());
    EXPECT_TRUE(engine.logged("Loaded Java plugin disc [class com.veloq.tests.plugintype.Discovery]"));
    EXPECT_EQ(type->getLibraryFileName(), "disc");
    EXPECT_EQ(methodNames(type), (std::set<std::string>{"quick", "slow", "stop", "grid", "decimals", "decimal", "one",
                                                         "text", "mixed"}));
    // An Object parameter, even of a method refused afterwards.
    EXPECT_FALSE(type->isPersistable());
    EXPECT_NE(type->getShutdownMethod(), nullptr);

    struct Case {
      const char* name;
      bool (*kind)(JPluginMethodBase*);
      const char* result;  // the ROZ result type, "" for none
      bool blocking;
    };
    auto is = [](auto* tag) {
      return +[](JPluginMethodBase* m) { return dynamic_cast<std::remove_pointer_t<decltype(tag)>*>(m) != nullptr; };
    };
    using Obj = Local<Object>;
    const Case cases[] = {
        {"quick", is(static_cast<JPluginMethod<void, P::DISC_NONE>*>(nullptr)), "", false},
        {"slow", is(static_cast<JPluginMethod<void, P::DISC_NONE>*>(nullptr)), "", true},
        {"grid", is(static_cast<JPluginMethod<Obj, P::DISC_ARRAY>*>(nullptr)), "sequence<sequence<integer> >", true},
        {"decimals", is(static_cast<JPluginMethod<Obj, P::DISC_ARRAY>*>(nullptr)), "sequence<decimal>", true},
        {"decimal", is(static_cast<JPluginMethod<Obj, P::DISC_NUMBER>*>(nullptr)), "decimal", true},
        {"one", is(static_cast<JPluginMethod<int, P::DISC_NONE>*>(nullptr)), "integer", true},
        {"text", is(static_cast<JPluginMethod<Local<java::details::APIs::String>, P::DISC_NONE>*>(nullptr)), "string",
         true},
        {"mixed", is(static_cast<JPluginMethod<unsigned char, P::DISC_NONE>*>(nullptr)), "boolean", true},
    };
    for (const Case& c : cases) {
      JPluginMethodBase* method = methodOf(type, c.name);
      ASSERT_NE(method, nullptr) << c.name;
      EXPECT_TRUE(c.kind(method)) << c.name;
      ZavuvivivuType* result = method->getCallableType()->getReturnType();
      EXPECT_EQ(result == nullptr ? std::string() : result->getFullName(), c.result) << c.name;
      EXPECT_EQ(method->isBlocking(), c.blocking) << c.name;
      EXPECT_TRUE(method->pluginCall) << c.name;
    }
    EXPECT_EQ(*methodOf(type, "mixed")->getParamDiscs(),
              (std::vector<P::disc_e>{P::DISC_BIGDECIMAL_ARRAY, P::DISC_BIGDECIMAL, P::DISC_NUMBER, P::DISC_ARRAY,
                                      P::DISC_ARRAY, P::DISC_ARRAY}));

    const char* lines[] = {
        "Loading java plugin disc, inspecting 20 methods",
        "Found overloaded method `f' on plugin. Overloading is not supported in ROZ, ignoring it",
        "Ignoring method `f': overloaded",
        "Ignoring method `g': invalid argument type",
        "Ignoring method `g2': invalid argument type",
        "Ignoring method `h': invalid type: float",
        "Ignoring method `boxed': invalid type: java.lang.Integer",
        "Ignoring method `list': invalid type: java.util.List",
        "Ignoring method `nested': invalid type: [[Ljava.math.BigDecimal;",
        "Ignoring method `chunky': invalid argument type",
        "Found method `text' with sig `(JLjava/lang/String;[D)Ljava/lang/String;'",
        "Found method `grid' with sig `()[[J'",
        "Found method `mixed' with sig "
        "`([Ljava/math/BigDecimal;Ljava/math/BigDecimal;Ljava/lang/Number;[Z[Ljava/lang/String;[Ljava/lang/Object;)Z'",
        "Installing shutdown callback `stop' for plugin `disc'",
    };
    for (const char* line : lines) EXPECT_TRUE(engine.logged(line)) << line << "\n" << engine.life().log().text();
    Lines overloaded;
    for (const std::string& line : engine.life().log().lines()) {
      if (line == "Ignoring method `f': overloaded") overloaded.push_back(line);
    }
    EXPECT_EQ(overloaded.size(), 2u) << "both declarations of f";
    for (const std::string& line : engine.life().log().lines()) {
      EXPECT_EQ(line.find("instance"), std::string::npos) << "an instance method is passed over in silence";
      EXPECT_EQ(line.find("hidden"), std::string::npos) << "so is a method that is not public";
    }

    // NoBlock on the class makes every method non-blocking, on a superclass
    // only it counts for nothing; a description is the library text.
    P* quick = loadPlugin("nb", "NonBlocking", "non-blocking");
    EXPECT_TRUE(engine.logged("Loaded Java plugin nb (non-blocking) [class com.veloq.tests.plugintype.NonBlocking]"));
    EXPECT_EQ(quick->getLibraryFileName(), "non-blocking");
    EXPECT_FALSE(methodOf(quick, "first")->isBlocking());
    EXPECT_FALSE(methodOf(quick, "chunkResult")->isBlocking());
    EXPECT_TRUE(quick->isPersistable()) << "an Object result alone does not clear it";
    EXPECT_TRUE(methodOf(loadPlugin("inh", "Inherited"), "own")->isBlocking());

    P* two = loadPlugin("two", "TwoCallbacks");
    EXPECT_NE(two->getShutdownMethod(), nullptr);
    EXPECT_TRUE(engine.logged("Ignoring duplicate callback `SHUTDOWN' on method `a'.") ||
                engine.logged("Ignoring duplicate callback `SHUTDOWN' on method `b'."));
    P* bad = loadPlugin("badcb", "BadCallback");
    EXPECT_EQ(bad->getShutdownMethod(), nullptr);
    EXPECT_TRUE(engine.logged("Ignoring callback `SHUTDOWN' on method `stop' because the signature is incorrect."));
    EXPECT_NE(methodOf(bad, "stop"), nullptr);
  });
}

// A failing static initialiser fails the load as its cause, after a WARN
// line with the Java stack trace; nothing of the type is left.
TEST_F(JavaPluginTest, AFailingStaticInitialiserFailsTheLoadAndLeavesNothingBehind) {
  VQ_ENGINE_LIFE({
    JavaEngine engine;
    try {
      loadPlugin("bad", "FailingInit");
      ADD_FAILURE() << "loaded";
    } catch (const ZavuvivivuException& e) {
      EXPECT_STREQ(e.what(), "Failed to load Java plugin bad: java.lang.IllegalStateException: no start");
      EXPECT_STREQ(e.getType(), "PluginException");
    }
    bool warned = false;
    for (const std::string& line : engine.life().log().linesAt(LoggingService::WARN)) {
      warned |= line.rfind("Failed to load Java plugin bad: java.lang.IllegalStateException: no start", 0) == 0 &&
                line.find("FailingInit") != std::string::npos;
    }
    EXPECT_TRUE(warned) << engine.life().log().text();
    EXPECT_TRUE(systemLoaderInstalled());
    EXPECT_TRUE(testsupport::joinedLines(run("bad", {"print \"called\";"})).find("error: ") != std::string::npos);
  });
}

TEST_F(JavaPluginTest, ROZCallsMethodsOfEveryKindOfParameterAndResult) {
  VQ_ENGINE_LIFE({
    JavaEngine engine;
    loadPlugin("j", "Kinds");
    struct Case {
      const char* statement;
      const char* printed;
    };
    const Case cases[] = {
        {"print j.add(2, 3).toString();", "5"},
        {"print j.odd(3).toString();", "true"},
        {"print j.odd(4).toString();", "false"},
        {"print j.ones(3).toString();", "[1,1,1]"},
        {"print j.ones(0).toString();", "[]"},
        {"print j.half(3.0d).toString();", "1.5"},
        {"print j.negate(-1).toString();", "1"},
        {"print j.negate(2147483647).toString();", "-2147483647"},
        {"print j.negate(4294967301).toString();",
         "PluginException: Integer 4294967301 is out of range for a Java int parameter"},
        {"print j.twice(1.25).toString();", "2.5"},
        {"print j.greet(\"ROZ\");", "hello ROZ"},
        {"print j.nothing();", "PluginException:java.lang.NullPointerException: Null string"},
        {"j.touch(); j.touch(); print j.touches().toString();", "2"},
        {"chunk c := j.keep(\"kept\"); print j.show(c);", "kept"},
        {"chunk c := j.keepNull(); print j.show(c);", "null"},
        {"chunk c := new chunk; print j.show(c);", "null"},
        {"print j.contextText(context.current());", "Context(1, main, true)"},
        {"print j.same(context.current()).toString();", "context(1,\"main\",true)"},
        {"print j.noContext().toString();", "PluginException: Trying to bind field to null instance"},
        {"print j.channelText(com.veloq.Channel(\"prices\"));", "Channel prices"},
        {"print j.channelText(com.veloq.Channel(context.current()));", "Channel Context(1, main, true)"},
        {"print j.channel(com.veloq.Channel(\"prices\")).toString();", "com.veloq.Channel(\"prices\")"},
        {"print j.ofContext(context.current()).toString();", "com.veloq.Channel(context(1,\"main\",true))"},
        {"print j.numberText(2.5d);", "BigDecimal 2.5"},
        {"print j.numberText(decimal.NAN);", "Double NaN"},
        {"print j.numberText(-decimal.INFINITY);", "Double -Infinity"},
        {"print j.number(1.25d).toString();", "1.25"},
        {"print j.exact(decimal.NAN);", "PluginException: Cannot convert decimal NaN for Java Plugin"},
        {"print j.exact(decimal.INFINITY);", "PluginException: Cannot convert decimal infinity for Java Plugin"},
        {"print j.notDecimal().toString();", "PluginException: Unable to parse decimal: \"weird\""},
        {"print j.doubles([0.5, -1.0]).toString();", "[1,-2]"},
        {"print j.flip([true, false]).toString();", "[false,true]"},
        {"print j.shout([\"a\", \"b\"]).toString();", "[\"A\",\"B\"]"},
        {"print j.gap().toString();", "PluginException:java.lang.NullPointerException: Null string"},
        {"print j.none().toString();", "PluginException: Null array returned by a Java plugin method"},
        {"print j.mixed().toString();", "[3,-1]"},
        {"sequence<integer> empty := new sequence<integer>; print j.length(empty).toString();", "0"},
        {"print j.grid(3).toString();", "[[0],[1,1],[2,2,2]]"},
        {"print j.gridText([[1], [2, 3]]);", "[[1], [2, 3]]"},
        {"print j.numbers([1.5d, decimal.NAN]);", "BigDecimal 1.5;Double NaN;"},
        {"print j.halves([3.0d, 1.0d]).toString();", "[1.5,0.5]"},
        {"print j.halves([1.0d, decimal.NAN]).toString();", "PluginException: Cannot convert decimal NaN for Java Plugin"},
        {"sequence<chunk> kept := j.keepAll([\"x\", \"y\"]); print j.showAll(kept);", "[x, y]"},
        {"print j.both(context.current()).toString();", "[context(1,\"main\",true),context(1,\"copy\",false)]"},
        {"print j.channels(\"a\", context.current()).toString();",
         "[com.veloq.Channel(\"a\"),com.veloq.Channel(context(1,\"main\",true))]"},
        {"print j.currentName();", "main"},
        {"j.boom();", "PluginException:java.lang.IllegalStateException: boom"},
        {"j.silent();", "PluginException:java.lang.UnsupportedOperationException: "},
    };
    for (const Case& c : cases) {
      const Lines printed = run("j", {c.statement});
      EXPECT_EQ(testsupport::joinedLines(printed), std::string(c.printed) + "\n") << c.statement;
    }
  });
}

// The Java frames lead the ROZ stack of a Java failure; while Java runs the
// calling context shows that it is inside a plug-in, and afterwards not.
TEST_F(JavaPluginTest, JavaFailuresCarryTheirFramesAndTheContextShowsThePluginCall) {
  VQ_ENGINE_LIFE({
    JavaEngine engine;
    P* plugin = loadPlugin("j", "Kinds");
    const Lines frames = run("j", {"j.boom(); } catch (com.veloq.exceptions.Exception e) {\n"
                                   "  com.veloq.exceptions.StackTraceElement f;\n"
                                   "  for f in e.getStackTrace() { print f.toString(); }\n"
                                   "} try {"});
    ASSERT_FALSE(frames.empty());
    EXPECT_NE(frames.front().find("com.veloq.tests.plugintype.Kinds"), std::string::npos) << testsupport::joinedLines(frames);
    EXPECT_NE(frames.front().find("boom"), std::string::npos) << testsupport::joinedLines(frames);
    EXPECT_NE(frames.back().find("Calls"), std::string::npos) << "the ROZ frames follow:\n" << testsupport::joinedLines(frames);

    // Outside any context the call state names none, and is gone afterwards.
    const ZavuvivivuValue name = methodOf(plugin, "currentName")->methodImplementation(nullptr, nullptr).second;
    EXPECT_STREQ(static_cast<ZavuvivivuString*>(name.o)->getText(), "none");
    EXPECT_EQ(jplugin::currentCallState(), nullptr);

    Context* main = Context::getMainContext();
    std::thread calling([] { run("j", {"j.hold();"}); });
    JAPI api = JAPI::getEnv("test", false);
    JNIEnv* env = api.env();
    Local<Class> kinds = testClass(api, kPackage + "Kinds");
    EXPECT_TRUE(env->CallStaticBooleanMethod(kinds.get(), env->GetStaticMethodID(kinds.get(), "awaitEntered", "()Z")));
    EXPECT_NE(main->getStatus().find(" (PLUGIN)"), std::string::npos) << main->getStatus();
    env->CallStaticVoidMethod(kinds.get(), env->GetStaticMethodID(kinds.get(), "release", "()V"));
    calling.join();
    EXPECT_EQ(main->getStatus().find(" (PLUGIN)"), std::string::npos) << main->getStatus();
  });
}

// One method object serves calls from several threads at once: each call
// converts its own arguments and has its own call state.
TEST_F(JavaPluginTest, AMethodTakesCallsFromSeveralThreadsAtOnce) {
  VQ_ENGINE_LIFE({
    JavaEngine engine;
    P* plugin = loadPlugin("j", "Kinds");
    JPluginMethodBase* add = methodOf(plugin, "add");
    JPluginMethodBase* greet = methodOf(plugin, "greet");
    constexpr int kThreads = 4;
    constexpr int kCalls = 500;
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t) {
      callers.emplace_back([&, t] {
        for (int i = 0; i < kCalls; ++i) {
          ZavuvivivuValue numbers[2] = {ZavuvivivuValue::fromInt(t), ZavuvivivuValue::fromInt(i)};
          if (add->methodImplementation(nullptr, numbers).second.i != t + i) ++wrong[t];
          ZavuvivivuValue name = ZavuvivivuValue::fromObject(
              ZavuvivivuString::create(std::to_string(t).c_str(), ZavuvivivuObjectBase::nullArgs, false));
          ZavuvivivuValue text = greet->methodImplementation(nullptr, &name).second;
          auto* greeting = static_cast<ZavuvivivuString*>(text.o);
          if (std::string(greeting->getText()) != "hello " + std::to_string(t)) ++wrong[t];
          if (jplugin::currentCallState() != nullptr) ++wrong[t];
          greeting->deepDelete();
          name.o->deepDelete();
        }
      });
    }
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
  });
}

// The shutdown callback runs while the name store's writer lock is held (as
// at engine shutdown): its send is refused rather than waiting for that
// lock, its failure is logged and unloading goes on, and once it returned
// normally it never runs again.
TEST_F(JavaPluginTest, UnloadRunsTheShutdownCallbackUntilItReturnsNormallyOnce) {
  VQ_ENGINE_LIFE({
    JavaEngine engine;
    P* type = loadPlugin("life", "Lifecycle");
    JAPI api = JAPI::getEnv("test", false);
    JNIEnv* env = api.env();
    const auto cls = static_cast<jclass>(type->getPluginClass().get());
    env->SetStaticBooleanField(cls, env->GetStaticFieldID(cls, "failFirst", "Z"), JNI_TRUE);
    auto stops = [&] { return env->GetStaticIntField(cls, env->GetStaticFieldID(cls, "stops", "I")); };
    auto unloadings = [&] {
      size_t n = 0;
      for (const std::string& line : engine.life().log().lines()) n += line == "Unloading plugin life" ? 1 : 0;
      return n;
    };

    {
      NameStore::Locker locked;
      type->shutdown();
    }
    EXPECT_EQ(stops(), 1);
    EXPECT_TRUE(engine.logged("Exception in shutdown callback of Java plugin life: java.lang.IllegalStateException: "
                              "not yet"));
    EXPECT_NE(type->getShutdownMethod(), nullptr) << "a failed callback stays installed";
    EXPECT_EQ(staticText(api, cls, "sendFailure"), "Shutting down plugin");

    for (int again = 0; again < 2; ++again) {
      NameStore::Locker locked;
      type->shutdown();
    }
    EXPECT_EQ(stops(), 2);
    EXPECT_EQ(type->getShutdownMethod(), nullptr);
    EXPECT_EQ(unloadings(), 3u);
    EXPECT_TRUE(type->isShuttingDown());
  });
}

// A method called from another context sees that context as the current
// one; handlers its class subscribed go when the plug-in unloads.
TEST_F(JavaPluginTest, CallsRunForTheirContextAndUnloadDropsTheClassesHandlers) {
  VQ_ENGINE_LIFE({
    JavaEngine engine;
    P* type = loadPlugin("sub", "Subscriber");
    JAPI api = JAPI::getEnv("test", false);
    JNIEnv* env = api.env();
    const auto cls = static_cast<jclass>(type->getPluginClass().get());
    auto callerName = [&] { return staticText(api, cls, "callerName"); };
    auto seen = [&] { return env->CallStaticLongMethod(cls, env->GetStaticMethodID(cls, "seenCount", "()J")); };

    run("sub", {"spawn fromOther() to context(\"ctx1\");"}, "  action fromOther() { j.recordCaller(); }\n");
    EXPECT_TRUE(testsupport::eventually([&] { return callerName() == "ctx1"; })) << callerName();

    run("sub", {"j.listen(\"c\"); send Tick(5) to \"c\";"}, "  event Tick { integer n; }\n");
    EXPECT_TRUE(testsupport::eventually([&] { return seen() == 1; })) << seen();
    auto handlersLeft = [] {
      AutoMutex held(&jplugin::ZavuvivivuPlugin::handlerMutex);
      return !jplugin::ZavuvivivuPlugin::handlers.empty();
    };
    EXPECT_TRUE(handlersLeft());
    {
      NameStore::Locker locked;
      type->shutdown();
    }
    EXPECT_FALSE(handlersLeft());
  });
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
