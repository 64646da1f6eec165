package com.tarnwell.connectivity.impl.veloq;

import java.util.IdentityHashMap;
import java.util.List;
import java.util.Map;

/** Checks on values before they are handed to the engine. */
public final class Helper {
  private Helper() {}

  /** True when a list or map holds itself, directly or deeper down. */
  public static boolean containsCycles(Object value) {
    return walk(value, new IdentityHashMap<>());
  }

  private static boolean walk(Object value, IdentityHashMap<Object, Boolean> open) {
    if (!(value instanceof List) && !(value instanceof Map)) return false;
    if (open.containsKey(value)) return true;
    open.put(value, Boolean.TRUE);
    if (value instanceof List) {
      for (Object element : (List<?>) value) if (walk(element, open)) return true;
    } else {
      for (Map.Entry<?, ?> entry : ((Map<?, ?>) value).entrySet()) {
        if (walk(entry.getKey(), open) || walk(entry.getValue(), open)) return true;
      }
    }
    open.remove(value);
    return false;
  }
}
