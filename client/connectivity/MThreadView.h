// MThreadView: what plug-ins may ask of the monitor instance they run for;
// the engine's MThread answers it. Kept apart from the plug-in host classes
// so that the engine's monitor instance can answer it without their
// headers.
//
// Thread safety: as the engine's MThread.
#ifndef VQCLIENT_CONNECTIVITY_MTHREADVIEW_H
#define VQCLIENT_CONNECTIVITY_MTHREADVIEW_H

namespace com::veloq::zavuvivivu {

class MThreadView {
 public:
  // Persistent monitor type and persistence enabled.
  virtual bool isPersistent() const = 0;

 protected:
  ~MThreadView() = default;
};

}  // namespace com::veloq::zavuvivivu

#endif
