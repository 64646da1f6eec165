package com.tarnwell.connectivity.impl.veloq;

import java.util.LinkedHashMap;

/**
 * A map that carries the name of the engine type it stands for, so that a
 * named map from the engine goes back with its name.
 */
public class NamedMap extends LinkedHashMap<Object, Object> {
  private static final long serialVersionUID = 1L;
  private final String name;

  public NamedMap(String name) {
    this.name = name;
  }

  public String getName() {
    return name;
  }
}
