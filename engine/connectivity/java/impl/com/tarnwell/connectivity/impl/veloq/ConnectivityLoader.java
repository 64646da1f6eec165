package com.tarnwell.connectivity.impl.veloq;

import java.util.Map;

/**
 * The Java side's entry from the engine: receives, once and before any Java
 * transport, codec or chain manager is made, a copy of the engine's
 * configuration and the class loader of the connectivity classes.
 */
public final class ConnectivityLoader {
  private static volatile Map<?, ?> configuration;
  private static volatile ClassLoader loader;

  private ConnectivityLoader() {}

  public static void init(Map<?, ?> configuration, ClassLoader loader) {
    ConnectivityLoader.configuration = configuration;
    ConnectivityLoader.loader = loader;
  }

  public static Map<?, ?> getConfiguration() {
    return configuration;
  }

  public static ClassLoader getLoader() {
    return loader;
  }
}
