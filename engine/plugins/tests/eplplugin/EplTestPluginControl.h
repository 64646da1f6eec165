// What the plug-in built on epl_plugin.h (EplTestPlugin.cpp) records for the
// tests, read through its export epltestplugin_control().
#ifndef VQENGINE_PLUGINS_TESTS_EPLPLUGIN_EPLTESTPLUGINCONTROL_H
#define VQENGINE_PLUGINS_TESTS_EPLPLUGIN_EPLTESTPLUGINCONTROL_H

struct EplTestPluginControl {
  int instances = 0;
  int flushes = 0;  // of the first (kept) flush handler
  int threadEnds = 0;
  int persistStates = 0;
  bool secondFlushHandlerDeletedInCall = false;  // deleted before registration returned
  char secondFlushRegistration[128] = {0};       // the text it threw
};

#endif
