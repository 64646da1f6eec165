package com.veloq.zavuvivivu.memstore.internal;

import java.nio.charset.StandardCharsets;
import java.util.zip.CRC32;

/**
 * Where a table lives on the servers. The name is ASCII-lower-cased (names compare without case) and
 * percent-encoded outside [a-z0-9_.-], so that no brace can move the hash tag. A row key k is in bucket
 * CRC32(k) mod B; bucket b is the hash "<prefix>{<t>#<b>}" (field k, value the stored row), with its revision
 * counter "<prefix>{<t>#<b>}:rev" in the same slot. The schema is "<prefix>{<t>}:schema", the change channel
 * "<prefix><t>:changes". Immutable.
 */
public final class TableLayout {
    public final String encodedName;
    public final int buckets;
    public final byte[][] bucketKeys;
    public final byte[][] revisionKeys;
    public final byte[] schemaKey;
    public final String channel;

    public TableLayout(String prefix, String name, int buckets) {
        this.encodedName = encode(name);
        this.buckets = buckets;
        bucketKeys = new byte[buckets][];
        revisionKeys = new byte[buckets][];
        for (int b = 0; b < buckets; b++) {
            String bucket = prefix + "{" + encodedName + "#" + b + "}";
            bucketKeys[b] = bucket.getBytes(StandardCharsets.UTF_8);
            revisionKeys[b] = (bucket + ":rev").getBytes(StandardCharsets.UTF_8);
        }
        schemaKey = (prefix + "{" + encodedName + "}:schema").getBytes(StandardCharsets.UTF_8);
        channel = prefix + encodedName + ":changes";
    }

    public int bucketOf(byte[] key) {
        CRC32 crc = new CRC32();
        crc.update(key);
        return (int) (crc.getValue() % buckets);
    }

    /** "<B>|types|names|extra": what two engines must agree on to share the table. */
    String schemaText(String[] fieldTypes, String[] fieldNames, boolean extraFields) {
        if (fieldTypes.length != fieldNames.length) {
            throw new IllegalArgumentException(
                    fieldTypes.length + " field types but " + fieldNames.length + " field names");
        }
        StringBuilder names = new StringBuilder();
        for (int i = 0; i < fieldTypes.length; i++) {
            switch (fieldTypes[i]) {
                case "integer": case "float": case "boolean": case "string": case "decimal": break;
                default: throw new IllegalArgumentException("Unknown field type " + fieldTypes[i]);
            }
            names.append(i == 0 ? "" : ",").append(encode(fieldNames[i]));
        }
        return buckets + "|" + String.join(",", fieldTypes) + "|" + names + "|" + (extraFields ? "extraFields" : "");
    }

    static String encode(String name) {
        StringBuilder encoded = new StringBuilder();
        for (byte b : name.getBytes(StandardCharsets.UTF_8)) {
            char c = (char) (b & 0xff);
            if (c >= 'A' && c <= 'Z') {
                c = (char) (c - 'A' + 'a');
            }
            if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-') {
                encoded.append(c);
            } else {
                encoded.append('%').append(String.format("%02X", (int) c));
            }
        }
        return encoded.toString();
    }
}
