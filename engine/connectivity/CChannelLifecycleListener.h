// CChannelLifecycleListener: a chain manager's C channel callbacks
// (trw_add_channel_listener) as a listener of the channel life-cycle
// notifier. The flag the callbacks get is true for channels used towards the
// transport.
//
// Errors: a callback or the deleter that returns non-zero is logged at DEBUG
// through the connectivity manager's logger; nothing is thrown.
//
// Thread safety: the notifier calls it from any thread; the plug-in's
// callbacks must allow that.
#ifndef VQENGINE_CONNECTIVITY_CCHANNELLIFECYCLELISTENER_H
#define VQENGINE_CONNECTIVITY_CCHANNELLIFECYCLELISTENER_H

#include <string>

#include "connectivity/ChannelLifecycleNotification.h"
#include "connectivity/trw_chain.h"

namespace com::tarnwell::connectivity10_11_1 {

class CChannelLifecycleListener : public ChannelLifecycleListener {
 public:
  // ownerName: the text the callbacks get first. The listener object stays
  // the plug-in's; the destructor hands it to deleter.
  CChannelLifecycleListener(const char* ownerName, trw_plugin_t listener, trw_listener_deleter_t deleter,
                            trw_channel_callback_t onChannelCreated, trw_channel_callback_t onChannelDestroyed);
  ~CChannelLifecycleListener() override;
  CChannelLifecycleListener(const CChannelLifecycleListener&) = delete;
  CChannelLifecycleListener& operator=(const CChannelLifecycleListener&) = delete;

  void channelCreated(const std::string& channel, Direction direction) override;
  void channelDestroyed(const std::string& channel, Direction direction) override;

 private:
  // Calls callback (a missing one: nothing); failure is the line for a
  // non-zero answer.
  void notify(trw_channel_callback_t callback, const std::string& channel, Direction direction, const char* failure);

  std::string ownerName;
  trw_plugin_t listener;
  trw_listener_deleter_t deleter;
  trw_channel_callback_t onChannelCreated;
  trw_channel_callback_t onChannelDestroyed;
};

}  // namespace com::tarnwell::connectivity10_11_1

#endif
