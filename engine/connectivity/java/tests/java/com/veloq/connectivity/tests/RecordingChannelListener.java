package com.veloq.connectivity.tests;

import com.tarnwell.connectivity.Direction;
import com.tarnwell.connectivity.chainmanagers.ChannelLifecycleListener;
import java.util.ArrayList;
import java.util.List;

/** A channel listener that records what it hears and refuses channels beginning "bad". */
public class RecordingChannelListener implements ChannelLifecycleListener {
  private final List<String> heard = new ArrayList<>();

  @Override
  public synchronized void onChannelCreated(String channel, Direction direction) {
    if (channel.startsWith("bad")) throw new IllegalStateException("refused " + channel);
    heard.add("created " + channel + " " + direction);
  }

  @Override
  public synchronized void onChannelDestroyed(String channel, Direction direction) {
    heard.add("destroyed " + channel + " " + direction);
  }

  /** What was heard, one line per call, joined by "|". */
  public synchronized String heard() {
    return String.join("|", heard);
  }
}
