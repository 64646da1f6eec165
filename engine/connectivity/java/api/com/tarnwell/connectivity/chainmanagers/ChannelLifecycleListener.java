package com.tarnwell.connectivity.chainmanagers;

import com.tarnwell.connectivity.Direction;

/** Hears of engine channels coming into and going out of use. */
public interface ChannelLifecycleListener {
  void onChannelCreated(String channel, Direction direction) throws Exception;

  void onChannelDestroyed(String channel, Direction direction) throws Exception;
}
