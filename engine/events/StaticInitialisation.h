// StaticInitialisation: the process-wide objects of the type module and of
// the event layer, made before main in one fixed order by one unit
// (StaticInitialisation.cpp). The unit sits with the event types because
// the built-in types it makes in table order count event types among them
// (location, the boxed primitives, the record of any templates).
//
// That unit creates, in order: the name store's tables, locks, root and
// asynchronous-deleter queue; the derived-type caches; the engine-wide
// scheduling settings (Context::long_running_base from
// VQ_LONG_RUNNING_WARN_BASE); the string constants; the pool of external
// events; the pools of the event-expression nodes; the root of the ROZ
// logger tree; the event type ids in use; the built-in type objects in
// their table order (ZavuvivivuType's static members); the compiler's error
// placeholders. Later objects use earlier ones (every type is made under the
// name-store root; a boxed type boxes its primitive), so nothing of the
// engine may be used by another unit's static initialiser before this one
// has run: every object here has init_priority 200, ahead of all
// default-priority objects, and they are constructed in definition order and
// destroyed in reverse order at exit.
//
// Before main nothing can be reported, so what goes wrong there is kept and
// reported by reportDeferredWarnings once logging is up.
//
// Thread safety: all of this runs on the loading thread before any other
// thread exists; reportDeferredWarnings runs on the start-up thread.
#ifndef VQENGINE_EVENTS_STATICINITIALISATION_H
#define VQENGINE_EVENTS_STATICINITIALISATION_H

namespace com::veloq::zavuvivivu {

class StaticInitialisation {
 public:
  // The default of Context::long_running_base, in seconds.
  static constexpr double kDefaultLongRunningWarnBase = 60.0;

  // The value of VQ_LONG_RUNNING_WARN_BASE given its text (null when the
  // variable is unset): the decimal number the whole text spells (blanks
  // around it allowed), or kDefaultLongRunningWarnBase when unset, empty,
  // not a number or not finite. *accepted tells whether the text (if any)
  // was taken.
  static double longRunningWarnBase(const char* text, bool* accepted);

  // Logs once, at WARN, a VQ_LONG_RUNNING_WARN_BASE that static
  // initialisation could not take; later calls log nothing. Called by
  // ZavuvivivuType::initialiseTypes when the engine starts.
  static void reportDeferredWarnings();
};

}  // namespace com::veloq::zavuvivivu

#endif
