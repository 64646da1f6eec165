package com.tarnwell.connectivity;

import java.util.HashMap;
import java.util.Map;

/**
 * What a connectivity chain carries between its plug-ins: a payload (null, a
 * Boolean, Long, Double, BigDecimal, String, byte[], List or Map) and a
 * metadata map. Not thread-safe: a message belongs to one thread at a time.
 */
public class Message {
  public Object payload;
  public Map<Object, Object> metadata;

  public Message(Object payload) {
    this(payload, new HashMap<>());
  }

  public Message(Object payload, Map<Object, Object> metadata) {
    this.payload = payload;
    this.metadata = metadata == null ? new HashMap<>() : metadata;
  }

  public Object getPayload() {
    return payload;
  }

  public void setPayload(Object payload) {
    this.payload = payload;
  }

  public Map<Object, Object> getMetadataMap() {
    return metadata;
  }

  @Override
  public String toString() {
    return "Message(" + payload + ", " + metadata + ")";
  }
}
