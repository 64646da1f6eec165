package com.tarnwell.connectivity.impl.veloq;

import java.util.Map;

/**
 * A Java plug-in's user status values in the engine: single items named by
 * the handle the engine gives them, or a whole map of values at once. A
 * handle of 0 is ignored; one the engine does not know (deleted already, or
 * never given) fails with "Unknown status item".
 */
public class StatusReporterImpl {
  public long createStatusItem(String key, String initialValue) {
    return createStatusItemImpl(key, initialValue);
  }

  public void setStatusItem(long item, String value) {
    setStatusItemImpl(item, value);
  }

  public void deleteStatusItem(long item) {
    deleteStatusItemImpl(item);
  }

  public void setStatusMap(Map<String, String> values) {
    setStatusMapImpl(values);
  }

  private native long createStatusItemImpl(String key, String initialValue);

  private native void deleteStatusItemImpl(long item);

  private native void setStatusItemImpl(long item, String value);

  private native void setStatusMapImpl(Map<?, ?> values);
}
