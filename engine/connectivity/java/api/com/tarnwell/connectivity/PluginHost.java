package com.tarnwell.connectivity;

/** What a Java transport or codec may ask of the chain it belongs to. */
public interface PluginHost {
  /** Asks for reliable messaging in a direction; refused once the chain has started. */
  void enableReliability(Direction direction);

  /** True once the engine has begun to shut down. */
  boolean isHostShuttingDown();

  /** Blocks until the chain has started. */
  void waitForChainStarted();
}
