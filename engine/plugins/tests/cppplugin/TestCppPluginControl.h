// The settings and the record of the test library TestCppPlugin.cpp, a C++
// ROZ plug-in written by hand against the plug-in C interface. A test opens
// the library, finds testcppplugin_control, sets what the library is to do
// and then binds it.
#ifndef VQENGINE_PLUGINS_TESTS_CPPPLUGIN_TESTCPPPLUGINCONTROL_H
#define VQENGINE_PLUGINS_TESTS_CPPPLUGIN_TESTCPPPLUGINCONTROL_H

#include <cstdint>

#include "connectivity/vq_plugin.h"

extern "C" {

enum TestCppPluginTable {
  kMethods = 0,         // the library's methods
  kEndsAtOnce = 1,      // the first record has a null wrapper word
  kThenInvalid = 2,     // one method, then the signature "integer"
  kNoTable = 3,         // initialize returns null
};

struct TestCppPluginControl {
  uint64_t version;           // what vq_epl_api_version answers
  int table;                  // a TestCppPluginTable
  bool failCreate;            // create returns null
  bool registerDuringInit;    // initialize registers thread, flush, persistence and event handlers
  void* host;                 // what initialize was given
  int releases;               // release functions called
  int threadEnds;             // thread-ended functions called
  int flushes;                // flush functions called
  bool persistResult;         // what the persist-state function answers
  int persists;               // persist-state functions called
  uint64_t dirty[8];          // the last persist's dirty chunks (as integers) ...
  int dirtyCount;
  uint64_t deleted[8];        // ... and deleted ids
  int deletedCount;
  int instances;              // live plug-in instances
  // The library's handler functions, for tests that register handlers
  // themselves; each takes the control as its data.
  vq_thread_ended_t threadEnded;   // counts threadEnds
  vq_flush_t flush;                // counts flushes
  vq_persist_state_t persistState; // counts persists, records the sets
  vq_release_t release;            // counts releases
  void (*probe)();                 // what the method "probe" runs inside its call, if set
  void* instanceToCreate;          // what create returns instead of the control, if set
  int chunkCopies;                 // chunk objects copied ...
  int chunkDeletes;                // ... and deleted
};

TestCppPluginControl* testcppplugin_control();
// Resets every setting and record (version 4, the methods, no failure).
void testcppplugin_reset();

}

#endif
