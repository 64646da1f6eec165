/* TestCPluginControl: what the hand-written C test plug-in records of its
 * calls, for the tests that load it (testcplugin_control() returns it;
 * testcplugin_reset() clears it). Every variant of the library has its own. */
#ifndef VQENGINE_PLUGINS_TESTS_CPLUGIN_TESTCPLUGINCONTROL_H
#define VQENGINE_PLUGINS_TESTS_CPLUGIN_TESTCPLUGINCONTROL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TestCPluginControl {
  /* Entry points */
  int inits;
  int shutdowns;
  int threadEnds;
  uint64_t threadEndedContextId; /* the last ThreadEnded call's context id */
  uint64_t initContextId;
  int capabilityReads;
  uint64_t capabilitiesContextId; /* the last PluginGetCapabilities call's */
  /* Chunks */
  int chunkDeletes;
  int chunkCopies;
  /* The last exception seen by a probing method: after the failing call,
   * then after clearException. */
  uint8_t checkedAfterFailure;
  uint32_t kindAfterFailure;
  char messageAfterFailure[256];
  uint8_t checkedAfterClear;
  uint32_t kindAfterClear;
  char messageAfterClear[256];
} TestCPluginControl;

#ifdef __cplusplus
}
#endif

#endif
