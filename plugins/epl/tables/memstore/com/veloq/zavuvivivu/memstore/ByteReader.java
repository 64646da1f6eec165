package com.veloq.zavuvivivu.memstore;

import java.nio.charset.StandardCharsets;

/**
 * Big-endian reader of a row's stored form that trusts no size it reads: every count and length is checked
 * against the bytes that remain before anything is allocated for it.
 */
final class ByteReader {
    private final byte[] bytes;
    private int offset;

    ByteReader(byte[] bytes) {
        this.bytes = bytes;
    }

    private void need(long count) {
        if (count > bytes.length - offset) {
            throw new RowFormatException("Stored row is truncated: " + count + " bytes needed at offset " + offset
                    + " of " + bytes.length);
        }
    }

    byte get() {
        need(1);
        return bytes[offset++];
    }

    int getInt() {
        return (int) getBits(4);
    }

    long getLong() {
        return getBits(8);
    }

    private long getBits(int count) {
        need(count);
        long value = 0;
        for (int i = 0; i < count; i++) {
            value = (value << 8) | (bytes[offset++] & 0xff);
        }
        return value;
    }

    /** A count of elements that take at least minimumBytes each. */
    int getCount(int minimumBytes) {
        return checkCount(getInt(), minimumBytes);
    }

    int checkCount(int count, int minimumBytes) {
        if (count < 0) {
            throw new RowFormatException("Stored row has a negative count " + count);
        }
        need((long) count * minimumBytes);
        return count;
    }

    String getText() {
        int length = getInt();
        if (length < 0) {
            throw new RowFormatException("Stored row has a negative length " + length);
        }
        need(length);
        String text = new String(bytes, offset, length, StandardCharsets.UTF_8);
        offset += length;
        return text;
    }

    void checkEnd() {
        if (offset != bytes.length) {
            throw new RowFormatException("Stored row has " + (bytes.length - offset) + " bytes after its end");
        }
    }
}
