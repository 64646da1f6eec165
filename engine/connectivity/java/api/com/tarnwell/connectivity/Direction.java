package com.tarnwell.connectivity;

/** The direction of messages in a chain, as the engine numbers them. */
public enum Direction {
  TOWARDS_HOST(1),
  TOWARDS_TRANSPORT(2);

  private final int value;

  Direction(int value) {
    this.value = value;
  }

  /** The number that crosses to the engine. */
  public int getValue() {
    return value;
  }
}
