// UserStatusItemHandle: what the plug-in C functions of libvqclient
// (trw_set_user_status_item) may do with a user status item that a
// connectivity plug-in made through its host: set its value. The engine's
// items (UserStatusItem) are handles; the opaque pointer a plug-in holds is
// one.
//
// Binary interface: as PluginHostClasses.h: libvqclient calls it only
// through its virtual table, and it has no key function.
//
// Thread safety: as the implementation says; the engine's items may be set
// from any thread.
#ifndef VQCLIENT_CONNECTIVITY_USERSTATUSITEMHANDLE_H
#define VQCLIENT_CONNECTIVITY_USERSTATUSITEMHANDLE_H

namespace com::veloq::zavuvivivu {

class UserStatusItemHandle {
 public:
  virtual ~UserStatusItemHandle() = default;
  // Replaces the value (never null) and announces the change.
  virtual void setStatus(const char* value) = 0;
};

}  // namespace com::veloq::zavuvivivu

#endif  // VQCLIENT_CONNECTIVITY_USERSTATUSITEMHANDLE_H
