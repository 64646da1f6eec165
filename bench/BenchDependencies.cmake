# Libraries that benchmarks need for their baselines, as vq_bench_libs_<name>.

# decimal_random: the decimal library's own text conversion.
set(vq_bench_libs_decimal_random ${VQ_BIDGCC000_LIBRARY})

# javalink: the JNI wrapper, and plain JNI as its baseline (libjvm opened at run time).
set(vq_bench_libs_javalink javalink ${CMAKE_DL_LIBS})

# objectpool: TBB's scalable allocator, a baseline of the object pools.
set(vq_bench_libs_objectpool tbbmalloc)

# yaml_config: yaml-cpp's own parse, the baseline of the configuration loader.
set(vq_bench_libs_yaml_config PkgConfig::VQ_YAMLCPP)

# digest: OpenSSL's libcrypto digests, the baseline of the engine's own.
pkg_check_modules(VQ_LIBCRYPTO REQUIRED IMPORTED_TARGET libcrypto)
set(vq_bench_libs_digest PkgConfig::VQ_LIBCRYPTO)

# decimalmethods: the decimal library's own calls, the baseline of the decimal methods.
set(vq_bench_libs_decimalmethods ${VQ_BIDGCC000_LIBRARY})

# timepattern: ICU's calendar, scanned minute by minute as the baseline of time patterns.
pkg_check_modules(VQ_BENCH_ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
set(vq_bench_libs_timepattern PkgConfig::VQ_BENCH_ICU)

# interpreter: Lua 5.4 and CPython 3.11 embedded, the baselines of the byte-code interpreter.
pkg_check_modules(VQ_BENCH_LUA REQUIRED IMPORTED_TARGET lua5.4)
pkg_check_modules(VQ_BENCH_PYTHON REQUIRED IMPORTED_TARGET python-3.11-embed)
set(vq_bench_libs_interpreter PkgConfig::VQ_BENCH_LUA PkgConfig::VQ_BENCH_PYTHON)

# Benchmarks that run assembled byte code on the test-support harness (the
# context, interpreter, profiling- and debugging-interpreter benchmarks; METHOD, THROW and ROUTE against their
# baselines). The harness exists only when the tests are built; without it
# these are skipped (vq_bench_skip_<name>). codesource_recover recovers
# from the test-support in-memory store; checkerlookup pushes the checker's
# scopes by hand on its test-support frame; forloop, codegen_expressions,
# listenercodegen and listenerdispatch compile ROZ through the test-support
# unit compilation and run it through its runner.
# methodcall: Lua 5.4 calling a C function, the baseline of METHOD.
set(vq_bench_libs_methodcall PkgConfig::VQ_BENCH_LUA)
# exception: Lua 5.4's error under pcall, a baseline of THROW.
set(vq_bench_libs_exception PkgConfig::VQ_BENCH_LUA)
# eventinput: the input path into a test-support queue drained by a consumer thread.
# userstatus: a user status announcement delivered to a test-support queue, the same.
# statuslogger: status ticks over the test-support engine's status record.
# endtoend: runs the server, and itself as receiver and relay, through the test-support child process.
# startup: runs the server and its baseline program through the test-support child process.
# nativerunner: compiles and runs its ROZ action through the test-support runner, natively and as byte code.
# nativeexception: compiles and runs its ROZ frames through the test-support runner.
# computeloop: compiles and runs its ROZ loop through the test-support runner, natively and as byte code.
# persistentstartup: as startup, with a store in a test-support scratch folder.
# persistentrestart: as persistentstartup, its stores made by the server and feedtool run through it.
# streampass: its stream network on a test-support harness, through test-support pass-through nodes.
# groupwriter: its stream network on a test-support harness, groups read by test-support ends.
# embeddedexpression: runs on the test-support engine life cycle.
# eventtypes: declares its event types on the test-support engine life cycle.
# expiry: its records' nodes on a test-support harness.
# querycreation: test-support nodes, queries and streams on a test-support harness.
# querydefinition: its types and store on test-support fakes and a scratch store.
# eventconversion: a chain's texts into the engine's input and a test-support queue drained by a consumer thread.
# python: sendTo's subscriber is a test-support queue.
# connectivity: the test-support engine life cycle, loopback sink and C test plug-in library.
# javachain: the test-support engine life cycle and loopback sink.
# jpluginhandler: the test-support engine life cycle.
# rozcplugin: compiles and runs its ROZ loops through the test-support runner, natively and as byte code.
# streamlistener: compiles and runs its ROZ listeners through the test-support runner.
# slidingsum: compiles its query through that runner and drives its hidden actions on the interpreter harness;
#   its server runs start the program in a child process through the test support.
# numericaggregate: the same for its wavg query; its persistent avg instances snapshot into a test-support store.
# simplequery: compiles and runs its ROZ queries through the test-support runner, natively and as byte code;
# querysnapshot: its persistent queries write into a test-support scratch store.
# queryrecovery: its persistent queries of a test-support harness, written to and read from a test-support store.
# streamwindows: compiles and runs its ROZ queries with windows through the test-support runner.
# equijoin: its join node and key action on a test-support harness and action runner.
# firstlast: as slidingsum, with last over the window; and the same query run whole through the runner.
# firstlastpersist: its persistent first states snapshot into and recover from a test-support store.
# keyedquery: compiles its grouped and partitioned queries through that runner, its baselines on the interpreter harness.
# minmax: its persistent min and max instances snapshot into and recover from a test-support store.
# statisticalaggregate: recovers persistent countUnique instances from a snapshot store.
foreach(name context interpreter methodcall route exception profiling codesource_recover forloop
             debug_interpreter checkerlookup codegen_expressions listenercodegen listenerdispatch eventinput
             userstatus statuslogger endtoend startup nativerunner nativeexception persistentstartup persistentrestart
             computeloop streampass groupwriter embeddedexpression expiry eventconversion cppplugin connectivity querydefinition
             rozcplugin querycreation streamlistener simplequery querysnapshot queryrecovery streamwindows slidingsum numericaggregate
             firstlast firstlastpersist equijoin keyedquery javachain jpluginhandler python minmax statisticalaggregate
             eventtypes)
  # The native test support (with the plain one): several compare native code with byte code.
  if(TARGET vqengine_testsupport)
    list(APPEND vq_bench_libs_${name} vqengine_nativetestsupport)
  else()
    set(vq_bench_skip_${name} TRUE)
  endif()
endforeach()

# constantexpression: the decimal library's own text conversion, the baseline of decimal literals.
set(vq_bench_libs_constantexpression ${VQ_BIDGCC000_LIBRARY})

# poxreader: libxml2's own xmlReadMemory, the baseline of the POX reader.
set(vq_bench_libs_poxreader PkgConfig::VQ_LIBXML2)
# jsonformatter: RapidJSON's Writer (headers only), the baseline of the JSON formatter.
set(vq_bench_libs_jsonformatter "")
# httpserver and httpclient: their baselines are the hand-written HTTP peers
# of HTTPBenchPeers.h over plain sockets, so they need only libvqclient;
# httpserver's server takes its port from the claimed ones (vqtestports).
set(vq_bench_libs_httpserver vqtestports)
set(vq_bench_libs_httpclient "")
# engineclient: sendEvents into the fake engine of the test support (started
# as its own process); without the tests there is no fake engine to send to.
if(TARGET vqengineside_testsupport)
  set(vq_bench_libs_engineclient vqengineside_testsupport)
else()
  set(vq_bench_skip_engineclient TRUE)
endif()

# interposer: the program links the allocation interposer (bench/CMakeLists.txt);
# sanitizer builds have none to measure.
if(VQ_SANITIZE)
  set(vq_bench_skip_interposer TRUE)
else()
  set(vq_bench_libs_interposer vqalloctracking)
endif()

# vq_plugin: the ROZ plug-in C interface sends to the test-support stand-in
# host; the baseline calls that host directly.
if(TARGET vqpluginhost_testsupport)
  set(vq_bench_libs_vq_plugin vqpluginhost_testsupport)
else()
  set(vq_bench_skip_vq_plugin TRUE)
endif()

# feedtool: the tool's library, run against a server in a child process.
set(vq_bench_libs_feedtool vqtool_feedtool vqengine_testsupport)

# compiledcodecache: LLVM's API and the native compiler, to write and build the IR of the monitor it compiles.
set(vq_bench_libs_compiledcodecache vq_llvm vqnativecompiler)

# The codecs' benchmarks: each codec's object library (its plug-in's
# classes) and, for the baselines, ICU's own regular expressions and
# converters.
set(vq_bench_libs_base64codec vqplugin_fieldencoder)
set(vq_bench_libs_eventsieve vqplugin_EventSieve PkgConfig::VQ_BENCH_ICU)
set(vq_bench_libs_ovstringcodec vqplugin_ov-transport PkgConfig::VQ_BENCH_ICU)
# ovroundtrip: the test-support engine life cycle and loopback sink, and
# the ov tests' realm stand-in.
if(TARGET skelder_realm_standin AND TARGET vqengine_testsupport)
  set(vq_bench_libs_ovroundtrip vqengine_testsupport skelder_realm_standin)
else()
  set(vq_bench_skip_ovroundtrip TRUE)
endif()
# ovtransport: the transport and manager classes, over the tests' realm
# stand-in.
set(vq_bench_libs_ovtransport vqplugin_ov-transport skelder_realm_standin PkgConfig::VQ_BENCH_ICU)
# brokerlink: the MQTT transport's classes and the tests' mosquitto broker;
# Paho's own client (through the classes' target) is the baseline.
set(vq_bench_libs_brokerlink vqplugin_brokerlink-transport vqplugin_brokerlink-transport_testsupport)
# brindlemar: the IoT platform codec's classes over its tests' stand-in
# host; its baselines are hand-written loops over the data model and libc.
if(TARGET vqplugin_brindlemar-mapper_testsupport)
  set(vq_bench_libs_brindlemar vqplugin_brindlemar-mapper vqplugin_brindlemar-mapper_testsupport)
else()
  set(vq_bench_skip_brindlemar ON)
endif()
# brokerlinkchain: the engine's host loads the built library; the tests'
# mosquitto broker is linked, and through it Paho's own client (the
# baseline).
if(TARGET vqengine_testsupport)
  set(vq_bench_libs_brokerlinkchain vqplugin_brokerlink-transport_testsupport vqengine_testsupport)
else()
  set(vq_bench_skip_brokerlinkchain ON)
endif()
# webgate: the HTTP server transport over its tests' harness, against a
# minimal POCO HTTP server, OpenSSL's SHA-256 and a standard-library LRU.
if(TARGET vqplugin_webgate-transport_testsupport)
  set(vq_bench_libs_webgate vqplugin_webgate-transport vqplugin_webgate-transport_testsupport Poco::Net
    Poco::Foundation PkgConfig::VQ_WEBGATE_DEPS)
else()
  set(vq_bench_skip_webgate ON)
endif()
# chrono: the time-format plug-in's classes over the stand-in plug-in host,
# against ICU's formatter and parser used directly.
if(TARGET vqpluginhost_testsupport)
  set(vq_bench_libs_chrono vqplugin_ChronoPlugin vqpluginhost_testsupport)
else()
  set(vq_bench_skip_chrono ON)
endif()

# tables: the table plug-in's code and the stand-in plug-in host its jobs send to.
set(vq_bench_libs_tables vqtables vqpluginhost_testsupport)
# tablechunks: the table plug-in's chunks against the table operations they
# forward to.
set(vq_bench_libs_tablechunks vqtables vqpluginhost_testsupport)
# jcache: the distributed table chunks, over the store manager of the engine
# and the stand-in plug-in host, in a Java virtual machine.
set(vq_bench_libs_jcache vqtables vqpluginhost_testsupport vqengine ${CMAKE_DL_LIBS})
# Its baselines are in the memstore's test archive, built with the tests.
if(NOT TARGET vq_distmemstore_tests)
  set(vq_bench_skip_jcache ON)
endif()
# vault: the plug-in object's methods, snapshots and recovery over the
# stand-in host.
set(vq_bench_libs_vault vqtables vqpluginhost_testsupport)
# overseer: the management plug-in's classes over the engine's services and
# the test-support engine's status record; the baseline is the engine's
# status walker over a std::map.
if(TARGET vqengine_testsupport)
  set(vq_bench_libs_overseer vqplugin_OverseerPlugin vqengine_testsupport)
else()
  set(vq_bench_skip_overseer ON)
endif()
# chainlink: the connectivity-chain plug-in's classes in a started engine
# (the engine's test support), which also loads the plug-in's library and
# the C test plug-in library.
if(TARGET vqengine_testsupport)
  set(vq_bench_libs_chainlink vqplugin_ChainLinkPlugin vqengine_testsupport)
else()
  set(vq_bench_skip_chainlink ON)
endif()

# adapterevents: libxml2 for the configuration loader's baseline (parse and
# validate alone), and the loader's built-in document type from vud/.
set(vq_bench_libs_adapterevents PkgConfig::VQ_LIBXML2)

# engineconnections: runs a server through the test-support child process;
# its receiving baseline is the client library's event demultiplexer.
if(TARGET vqengine_testsupport)
  set(vq_bench_libs_engineconnections vqclient vqengine_testsupport)
else()
  set(vq_bench_skip_engineconnections ON)
endif()

# adapterpipeline: a whole adapter with the test plug-ins of vud/tests/plugins
# against a server run through the test-support child process; its baseline
# sends through the client library.
if(TARGET vqengine_testsupport AND TARGET loopbacktransport)
  set(vq_bench_libs_adapterpipeline vqclient vqengine_testsupport ${CMAKE_DL_LIBS})
else()
  set(vq_bench_skip_adapterpipeline ON)
endif()

# reliablereceivedb: SQLite's own prepared inserts, the baseline of the reliable receive database.
pkg_check_modules(VQ_BENCH_SQLITE REQUIRED IMPORTED_TARGET sqlite3)
set(vq_bench_libs_reliablereceivedb PkgConfig::VQ_BENCH_SQLITE)

# eventqueue: plain JNI as the baseline of the output bridges' queue (libjvm opened at run time).
set(vq_bench_libs_eventqueue javalink ${CMAKE_DL_LIBS})

# zivo: plain JNI as the baseline of the Java start (libjvm opened at run time).
set(vq_bench_libs_zivo javalink ${CMAKE_DL_LIBS})

# jmstransport: the server with our JMS transport against a scratch ActiveMQ broker, and the
# Java JMS probe of the engine's tests as the baseline, through the test-support broker.
if(TARGET vqengine_testsupport AND TARGET vq_jms_probe)
  set(vq_bench_libs_jmstransport vqengine_testsupport)
else()
  set(vq_bench_skip_jmstransport TRUE)
endif()

# zivolistener, zivoagenda, zivoinject: Java applications in the test-support engine life cycle, with plain JNI
# for their baselines.
foreach(name zivolistener zivoagenda zivoinject)
  if(TARGET vqengine_testsupport)
    set(vq_bench_libs_${name} vqengine_testsupport javalink)
  else()
    set(vq_bench_skip_${name} TRUE)
  endif()
endforeach()

# soak: the server in a child process and a mosquitto broker of its own,
# through the test support; Paho publishes (through the broker's support).
if(TARGET vqplugin_brokerlink-transport_testsupport AND TARGET vqengine_testsupport)
  set(vq_bench_libs_soak vqplugin_brokerlink-transport_testsupport vqengine_testsupport)
else()
  set(vq_bench_skip_soak ON)
endif()

# snapshotpause: the server in a child process, persistent and not, through the test support.
set(vq_bench_libs_snapshotpause vqengine_testsupport)
# queuesnapshot: the server in a child process under a packed burst, through the test support.
set(vq_bench_libs_queuesnapshot vqengine_testsupport)
# injectionsnapshot: the server in a child process beside feedtool and opsdesk, through the test support.
set(vq_bench_libs_injectionsnapshot vqengine_testsupport)
