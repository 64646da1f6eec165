// engineLoggingTree: the logging tree that the connectivity host's loggers
// are made under: the engine's, or the process's before the engine has one
// (tests that run the host without an engine).
//
// Thread safety: reads the engine's logger, which is installed before other
// threads use it.
#ifndef VQENGINE_CONNECTIVITY_ENGINELOGGINGTREE_H
#define VQENGINE_CONNECTIVITY_ENGINELOGGINGTREE_H

namespace com::veloq::logging {
class TreeLoggingService;
}  // namespace com::veloq::logging

namespace com::tarnwell::connectivity10_11_1::internal {

com::veloq::logging::TreeLoggingService* engineLoggingTree();

}  // namespace com::tarnwell::connectivity10_11_1::internal

#endif
