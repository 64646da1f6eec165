package com.veloq.zavuvivivu.jms.runtime.interfaces.db;

/** One recorded message as recovery reads it back; a missing text is null. */
public final class ReceivedEventInfo {
  public long ordinal;
  public String event;
  public String bridgeId;
  public String uniqueId;
  public String domainId;
  public String sourceId;
  public long timestamp;

  public void setFieldValues(long ordinal, String event, String bridgeId, String uniqueId, String domainId,
      String sourceId, long timestamp) {
    this.ordinal = ordinal;
    this.event = event;
    this.bridgeId = bridgeId;
    this.uniqueId = uniqueId;
    this.domainId = domainId;
    this.sourceId = sourceId;
    this.timestamp = timestamp;
  }
}
