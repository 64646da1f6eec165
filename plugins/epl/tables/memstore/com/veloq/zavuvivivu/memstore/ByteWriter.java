package com.veloq.zavuvivivu.memstore;

import java.io.ByteArrayOutputStream;
import java.nio.charset.StandardCharsets;

/** Big-endian writer of a row's stored form. */
final class ByteWriter {
    private final ByteArrayOutputStream out = new ByteArrayOutputStream(64);

    ByteWriter put(byte value) {
        out.write(value);
        return this;
    }

    ByteWriter putInt(int value) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.write(value >>> shift);
        }
        return this;
    }

    ByteWriter putLong(long value) {
        for (int shift = 56; shift >= 0; shift -= 8) {
            out.write((int) (value >>> shift));
        }
        return this;
    }

    /** UTF-8 bytes after their 4-byte length. */
    ByteWriter putText(String value) {
        byte[] bytes = value.getBytes(StandardCharsets.UTF_8);
        putInt(bytes.length);
        out.write(bytes, 0, bytes.length);
        return this;
    }

    byte[] toByteArray() {
        return out.toByteArray();
    }
}
