package com.tarnwell.connectivity.impl.veloq;

import com.tarnwell.connectivity.Message;
import java.io.ByteArrayOutputStream;
import java.io.DataOutputStream;
import java.io.IOException;
import java.io.UncheckedIOException;
import java.math.BigDecimal;
import java.nio.BufferUnderflowException;
import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

/**
 * The Java half of the byte form in which values and batches of messages
 * cross between the engine and Java plug-ins. Bytes from the engine carry
 * strings as 0x8B, length, bytes (0x8D when absent); bytes to the engine
 * carry them as length, bytes, 0x00 (all ones when absent), and a batch to
 * the engine gives each message a record length so that the engine can skip
 * one it cannot read. Numbers are big-endian. Stateless and thread-safe.
 */
final class PayloadCodec {
  static final byte BOOLEAN = 0;
  static final byte INTEGER = 2;
  static final byte STRING = 4;
  static final byte FLOAT = 6;
  static final byte BUFFER = 9;
  static final byte LIST = 10;
  static final byte MAP = 11;
  static final byte EMPTY = 12;
  static final byte MESSAGE = 13;
  static final byte DECIMAL = 14;

  private static final int STRING_MARKER = 0x8B;
  private static final int ABSENT_STRING = 0x8D;

  private PayloadCodec() {}

  // ---- engine to Java ----

  static Object decode(byte[] bytes) {
    ByteBuffer in = ByteBuffer.wrap(bytes);
    try {
      return readValue(in);
    } catch (BufferUnderflowException e) {
      throw new IllegalArgumentException("Truncated payload from the engine", e);
    }
  }

  private static Object readValue(ByteBuffer in) {
    byte type = in.get();
    switch (type) {
      case BOOLEAN:
        return in.get() != 0;
      case INTEGER:
        return in.getLong();
      case STRING:
        return readString(in);
      case FLOAT:
        return in.getDouble();
      case BUFFER: {
        byte[] b = new byte[in.getInt()];
        in.get(b);
        return b;
      }
      case LIST: {
        int count = in.getInt();
        List<Object> list = new ArrayList<>(Math.min(count, in.remaining()));
        for (int i = 0; i < count; ++i) list.add(readValue(in));
        return list;
      }
      case MAP:
        return readMapBody(in);
      case EMPTY:
        return null;
      case MESSAGE: {
        in.get(); // the metadata's map type byte
        Map<Object, Object> metadata = readMapBody(in);
        return new Message(readValue(in), metadata);
      }
      case DECIMAL:
        return new BigDecimal(readString(in));
      default:
        throw new IllegalArgumentException("Unknown type byte " + type + " from the engine");
    }
  }

  private static Map<Object, Object> readMapBody(ByteBuffer in) {
    String name = readString(in);
    int count = in.getInt();
    Map<Object, Object> map = name == null ? new LinkedHashMap<>() : new NamedMap(name);
    for (int i = 0; i < count; ++i) {
      Object key = readValue(in);
      map.put(key, readValue(in));
    }
    return map;
  }

  private static String readString(ByteBuffer in) {
    int marker = in.get() & 0xFF;
    if (marker == ABSENT_STRING) return null;
    if (marker != STRING_MARKER) throw new IllegalArgumentException("Bad string marker " + marker);
    byte[] b = new byte[in.getInt()];
    in.get(b);
    return new String(b, StandardCharsets.UTF_8);
  }

  // ---- Java to engine ----

  static byte[] encode(Object value) {
    ByteArrayOutputStream bytes = new ByteArrayOutputStream();
    try {
      writeValue(new DataOutputStream(bytes), value);
    } catch (IOException e) {
      throw new UncheckedIOException(e);
    }
    return bytes.toByteArray();
  }

  static byte[] encodeBatch(List<Message> batch) {
    ByteArrayOutputStream bytes = new ByteArrayOutputStream();
    DataOutputStream out = new DataOutputStream(bytes);
    ByteArrayOutputStream record = new ByteArrayOutputStream();
    DataOutputStream recordOut = new DataOutputStream(record);
    try {
      out.writeByte(LIST);
      out.writeInt(batch.size());
      for (Message m : batch) {
        record.reset();
        writeValue(recordOut, m.getMetadataMap());
        writeValue(recordOut, m.getPayload());
        out.writeByte(MESSAGE);
        out.writeInt(record.size() + 4);
        record.writeTo(out);
      }
    } catch (IOException e) {
      throw new UncheckedIOException(e);
    }
    return bytes.toByteArray();
  }

  private static void writeValue(DataOutputStream out, Object value) throws IOException {
    if (value == null) {
      out.writeByte(EMPTY);
    } else if (value instanceof Boolean) {
      out.writeByte(BOOLEAN);
      out.writeByte((Boolean) value ? 1 : 0);
    } else if (value instanceof Long || value instanceof Integer || value instanceof Short || value instanceof Byte) {
      out.writeByte(INTEGER);
      out.writeLong(((Number) value).longValue());
    } else if (value instanceof Double || value instanceof Float) {
      out.writeByte(FLOAT);
      out.writeDouble(((Number) value).doubleValue());
    } else if (value instanceof BigDecimal) {
      out.writeByte(DECIMAL);
      writeString(out, value.toString());
    } else if (value instanceof String) {
      out.writeByte(STRING);
      writeString(out, (String) value);
    } else if (value instanceof byte[]) {
      byte[] b = (byte[]) value;
      out.writeByte(BUFFER);
      out.writeInt(b.length);
      out.write(b);
    } else if (value instanceof List) {
      List<?> list = (List<?>) value;
      out.writeByte(LIST);
      out.writeInt(list.size());
      for (Object element : list) writeValue(out, element);
    } else if (value instanceof Map) {
      Map<?, ?> map = (Map<?, ?>) value;
      out.writeByte(MAP);
      writeString(out, value instanceof NamedMap ? ((NamedMap) value).getName() : null);
      out.writeInt(map.size());
      for (Map.Entry<?, ?> entry : map.entrySet()) {
        writeValue(out, entry.getKey());
        writeValue(out, entry.getValue());
      }
    } else {
      throw new IllegalArgumentException("Cannot pass " + value.getClass().getName() + " to the engine");
    }
  }

  private static void writeString(DataOutputStream out, String s) throws IOException {
    if (s == null) {
      out.writeInt(-1);
      return;
    }
    byte[] b = s.getBytes(StandardCharsets.UTF_8);
    out.writeInt(b.length);
    out.write(b);
    out.writeByte(0);
  }
}
