package com.veloq.zavuvivivu.memstore;

import java.math.BigDecimal;
import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.util.Map;
import java.util.TreeMap;

/**
 * One row of a distributed table: typed slots for the schema's fields, addressed by a field's type and its
 * position among the fields of that type, extra fields by name, and the revision of the stored row it was read
 * at (0 for a row never stored). A write sizes its type's slots by the count it is given; a read of a slot no
 * write reached answers the type's empty value.
 *
 * <p>A row is not thread-safe. Rows read from a table are shared by their readers: change a clone, never the
 * row read.
 *
 * <p>Stored form (see {@link #toBytes}): a version byte, the revision (8 bytes), then the counts of the integer,
 * float, boolean, string, decimal and extra slots (4 bytes each) and their values; strings are UTF-8 with a
 * 4-byte length, decimals their text, or a Double for NaN and the infinities. {@link #fromBytes} checks every
 * count and length against the bytes that remain, so a damaged value fails with {@link RowFormatException}.
 */
public class RowValue implements Cloneable {
    /** The version byte of the stored form. */
    public static final byte FORMAT_VERSION = 1;
    /** Bytes before the payload: the version byte and the revision. */
    public static final int HEADER_BYTES = 9;

    private static final byte DECIMAL_TEXT = 'T';
    private static final byte DECIMAL_DOUBLE = 'D';
    private static final byte EXTRA_LONG = 'L';
    private static final byte EXTRA_BOOLEAN = 'B';
    private static final byte EXTRA_DOUBLE = 'F';
    private static final byte EXTRA_STRING = 'S';
    private static final byte[] EMPTY_STRING = {0};

    private long[] integers = new long[0];
    private double[] floats = new double[0];
    private boolean[] booleans = new boolean[0];
    private String[] strings = new String[0];
    private Number[] decimals = new Number[0];
    // Stamped by a commit while copies of the row may be read on other threads.
    private volatile long revision;

    /** The extra fields by name, in name order; null until a write needs it (see {@link #getExtraFields}). */
    public Map<String, Object> extraFields;

    public RowValue() {}

    /** A private copy: slots, extra fields and revision. */
    @Override
    public RowValue clone() {
        try {
            RowValue copy = (RowValue) super.clone();
            copy.integers = integers.clone();
            copy.floats = floats.clone();
            copy.booleans = booleans.clone();
            copy.strings = strings.clone();
            copy.decimals = decimals.clone();
            copy.extraFields = extraFields == null ? null : new TreeMap<>(extraFields);
            return copy;
        } catch (CloneNotSupportedException e) {
            throw new AssertionError(e);
        }
    }

    /** The revision of the stored row this value was read at or last written as; 0 when never stored. */
    public long getRevision() {
        return revision;
    }

    /** Set by the table when this value has been stored as that revision. */
    public void setRevision(long revision) {
        this.revision = revision;
    }

    /** The UTF-8 bytes of a string slot followed by one zero byte. */
    public byte[] getStringBytes(int position) {
        String value = position < strings.length ? strings[position] : null;
        if (value == null) {
            return EMPTY_STRING.clone();
        }
        byte[] text = value.getBytes(StandardCharsets.UTF_8);
        byte[] result = new byte[text.length + 1];
        System.arraycopy(text, 0, result, 0, text.length);
        return result;
    }

    /** Stores the UTF-8 text of value up to its first zero byte (all of it when it has none). */
    public void setString(int position, int count, byte[] value) {
        strings = sized(strings, position, count);
        int end = 0;
        while (end < value.length && value[end] != 0) {
            end++;
        }
        strings[position] = new String(value, 0, end, StandardCharsets.UTF_8);
    }

    public long getInteger(int position) {
        return position < integers.length ? integers[position] : 0;
    }

    public void setInteger(int position, int count, long value) {
        integers = sized(integers, position, count);
        integers[position] = value;
    }

    public double getFloat(int position) {
        return position < floats.length ? floats[position] : 0.0;
    }

    public void setFloat(int position, int count, double value) {
        floats = sized(floats, position, count);
        floats[position] = value;
    }

    public boolean getBoolean(int position) {
        return position < booleans.length && booleans[position];
    }

    public void setBoolean(int position, int count, boolean value) {
        booleans = sized(booleans, position, count);
        booleans[position] = value;
    }

    /** A BigDecimal, or a Double for NaN and the infinities; zero for a slot never written. */
    public Number getDecimal(int position) {
        Number value = position < decimals.length ? decimals[position] : null;
        return value == null ? BigDecimal.ZERO : value;
    }

    /** Accepts a BigDecimal or a Double (NaN, the infinities); any other Number is kept as its decimal text. */
    public void setDecimal(int position, int count, Number value) {
        decimals = sized(decimals, position, count);
        decimals[position] = decimal(value);
    }

    /** The extra fields, made when the row has none yet. Values are Long, Boolean, Double or String. */
    public Map<String, Object> getExtraFields() {
        if (extraFields == null) {
            extraFields = new TreeMap<>();
        }
        return extraFields;
    }

    /** The names of the extra fields in name order; empty when there are none. */
    public String[] getExtraFieldKeys() {
        return extraFields == null ? new String[0] : extraFields.keySet().toArray(new String[0]);
    }

    /** The stored form of this value with the given revision. */
    public byte[] toBytes(long storedRevision) {
        byte[] payload = payloadBytes();
        ByteBuffer buffer = ByteBuffer.allocate(HEADER_BYTES + payload.length);
        buffer.put(FORMAT_VERSION).putLong(storedRevision).put(payload);
        return buffer.array();
    }

    /** The stored form without its version byte and revision, which the store adds as it writes. */
    public byte[] payloadBytes() {
        Map<String, Object> extras = extraFields == null ? Map.of() : extraFields;
        ByteWriter out = new ByteWriter();
        out.putInt(integers.length).putInt(floats.length).putInt(booleans.length).putInt(strings.length)
                .putInt(decimals.length).putInt(extras.size());
        for (long value : integers) {
            out.putLong(value);
        }
        for (double value : floats) {
            out.putLong(Double.doubleToRawLongBits(value));
        }
        for (boolean value : booleans) {
            out.put((byte) (value ? 1 : 0));
        }
        for (String value : strings) {
            out.putText(value == null ? "" : value);
        }
        for (Number value : decimals) {
            if (value instanceof Double) {
                out.put(DECIMAL_DOUBLE).putLong(Double.doubleToRawLongBits(value.doubleValue()));
            } else {
                out.put(DECIMAL_TEXT).putText(value == null ? "0" : value.toString());
            }
        }
        for (Map.Entry<String, Object> entry : extras.entrySet()) {
            out.putText(entry.getKey());
            Object value = entry.getValue();
            if (value instanceof Long) {
                out.put(EXTRA_LONG).putLong((Long) value);
            } else if (value instanceof Boolean) {
                out.put(EXTRA_BOOLEAN).put((byte) ((Boolean) value ? 1 : 0));
            } else if (value instanceof Double) {
                out.put(EXTRA_DOUBLE).putLong(Double.doubleToRawLongBits((Double) value));
            } else if (value instanceof String) {
                out.put(EXTRA_STRING).putText((String) value);
            } else {
                throw new IllegalArgumentException("Extra field " + entry.getKey() + " holds a "
                        + (value == null ? "null" : value.getClass().getName())
                        + ", not one of Long, Boolean, Double, String");
            }
        }
        return out.toByteArray();
    }

    /** Reads a stored value; every count and length is checked against the bytes that remain. */
    public static RowValue fromBytes(byte[] stored) {
        ByteReader in = new ByteReader(stored);
        byte version = in.get();
        if (version != FORMAT_VERSION) {
            throw new RowFormatException("Stored row has format version " + version + ", expected " + FORMAT_VERSION);
        }
        RowValue row = new RowValue();
        row.revision = in.getLong();
        int integerCount = in.getCount(8);
        int floatCount = in.getCount(8);
        int booleanCount = in.getCount(1);
        int stringCount = in.getCount(4);
        int decimalCount = in.getCount(2);
        int extraCount = in.getCount(5);
        row.integers = new long[integerCount];
        for (int i = 0; i < integerCount; i++) {
            row.integers[i] = in.getLong();
        }
        row.floats = new double[in.checkCount(floatCount, 8)];
        for (int i = 0; i < floatCount; i++) {
            row.floats[i] = Double.longBitsToDouble(in.getLong());
        }
        row.booleans = new boolean[in.checkCount(booleanCount, 1)];
        for (int i = 0; i < booleanCount; i++) {
            row.booleans[i] = in.get() != 0;
        }
        row.strings = new String[in.checkCount(stringCount, 4)];
        for (int i = 0; i < stringCount; i++) {
            row.strings[i] = in.getText();
        }
        row.decimals = new Number[in.checkCount(decimalCount, 2)];
        for (int i = 0; i < decimalCount; i++) {
            byte tag = in.get();
            if (tag == DECIMAL_DOUBLE) {
                row.decimals[i] = Double.longBitsToDouble(in.getLong());
            } else if (tag == DECIMAL_TEXT) {
                row.decimals[i] = parseDecimal(in.getText());
            } else {
                throw new RowFormatException("Stored row has an unknown decimal tag " + tag);
            }
        }
        in.checkCount(extraCount, 5);
        if (extraCount > 0) {
            row.extraFields = new TreeMap<>();
            for (int i = 0; i < extraCount; i++) {
                String name = in.getText();
                byte tag = in.get();
                Object value;
                switch (tag) {
                    case EXTRA_LONG: value = in.getLong(); break;
                    case EXTRA_BOOLEAN: value = in.get() != 0; break;
                    case EXTRA_DOUBLE: value = Double.longBitsToDouble(in.getLong()); break;
                    case EXTRA_STRING: value = in.getText(); break;
                    default: throw new RowFormatException("Stored row has an unknown extra field tag " + tag);
                }
                row.extraFields.put(name, value);
            }
        }
        in.checkEnd();
        return row;
    }

    private static Number decimal(Number value) {
        if (value == null || value instanceof BigDecimal) {
            return value;
        }
        if (value instanceof Double) {
            double d = value.doubleValue();
            return Double.isNaN(d) || Double.isInfinite(d) ? value : new BigDecimal(value.toString());
        }
        return parseDecimal(value.toString());
    }

    private static BigDecimal parseDecimal(String text) {
        try {
            return new BigDecimal(text);
        } catch (NumberFormatException e) {
            throw new RowFormatException("Not a decimal number: " + text);
        }
    }

    private static void checkSlot(int position, int count) {
        if (position < 0 || count <= position) {
            throw new IndexOutOfBoundsException("Slot " + position + " outside a count of " + count);
        }
    }

    private static long[] sized(long[] slots, int position, int count) {
        checkSlot(position, count);
        return slots.length >= count ? slots : java.util.Arrays.copyOf(slots, count);
    }

    private static double[] sized(double[] slots, int position, int count) {
        checkSlot(position, count);
        return slots.length >= count ? slots : java.util.Arrays.copyOf(slots, count);
    }

    private static boolean[] sized(boolean[] slots, int position, int count) {
        checkSlot(position, count);
        return slots.length >= count ? slots : java.util.Arrays.copyOf(slots, count);
    }

    private static <T> T[] sized(T[] slots, int position, int count) {
        checkSlot(position, count);
        return slots.length >= count ? slots : java.util.Arrays.copyOf(slots, count);
    }
}
