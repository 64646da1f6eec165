// What the plug-in of the older C++ interface (TestDeprecatedPlugin.cpp)
// records for the tests, read through its export testdeprecated_control().
#ifndef VQENGINE_PLUGINS_TESTS_DEPRECATEDPLUGIN_TESTDEPRECATEDPLUGINCONTROL_H
#define VQENGINE_PLUGINS_TESTS_DEPRECATEDPLUGIN_TESTDEPRECATEDPLUGINCONTROL_H

struct TestDeprecatedPluginControl {
  int inits = 0;
  int shutdowns = 0;
  int flushes = 0;
  int threadEnds = 0;
  int flushesBeforeInit = 0;  // FlushQueues calls seen when InitLibrary ran
  int chunkCopies = 0;
  int chunkDeletes = 0;
  int handled = 0;  // events given to the plug-in's handlers (atomic access)
};

#endif
