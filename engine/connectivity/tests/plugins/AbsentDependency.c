/* A library that the dynamic loader cannot find: built into a folder of its
 * own, off every search path, and needed by a copy of the test plug-in
 * library, which therefore cannot be opened. */
__attribute__((visibility("default"))) int vqtest_absent_dependency(void) { return 1; }
