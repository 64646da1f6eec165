package com.tarnwell.connectivity.impl.veloq;

import com.tarnwell.connectivity.Direction;
import com.tarnwell.connectivity.PluginHost;

/**
 * A Java plug-in's way back into its chain in the engine. The chain is named
 * by the handle the engine gave the plug-in's factory; 0 means a plug-in made
 * without a chain, for which every call fails. A call after the chain is gone
 * fails with "Chain has been destroyed".
 */
public class PluginHostImpl implements PluginHost {
  private final long chain;

  public PluginHostImpl(long chain) {
    this.chain = chain;
  }

  /** Asks the chain for reliable messaging in a direction (1 towards the host, 2 towards the transport). */
  public void enableReliability(int direction) {
    enableReliabilityImpl(direction, chain);
  }

  @Override
  public void enableReliability(Direction direction) {
    enableReliability(direction.getValue());
  }

  @Override
  public boolean isHostShuttingDown() {
    return isHostShuttingDownImpl(chain);
  }

  @Override
  public void waitForChainStarted() {
    waitForChainStartedImpl(chain);
  }

  private native void enableReliabilityImpl(int direction, long chain);

  private native boolean isHostShuttingDownImpl(long chain);

  private native void waitForChainStartedImpl(long chain);
}
