package com.veloq.zavuvivivu.memstore.internal;

import com.veloq.zavuvivivu.memstore.RowValue;
import com.veloq.zavuvivivu.memstore.internal.resp.ClusterClient;
import com.veloq.zavuvivivu.memstore.internal.resp.RespException;
import java.nio.charset.StandardCharsets;
import java.util.AbstractMap;
import java.util.ArrayDeque;
import java.util.HashSet;
import java.util.Iterator;
import java.util.List;
import java.util.Map;
import java.util.NoSuchElementException;
import java.util.Set;

/**
 * Walks a table's buckets in order, each by HSCAN COUNT 256, dropping the keys a bucket's scan answers twice.
 * Rows changed during the walk may or may not be seen. The engine hands copies of one iterator to several
 * contexts, so {@code hasNext} and {@code next} are serialised on the iterator itself.
 */
final class RedisTableIterator implements Iterator<Map.Entry<String, RowValue>> {
    private static final byte[] HSCAN = "HSCAN".getBytes(StandardCharsets.US_ASCII);
    private static final byte[] COUNT = "COUNT".getBytes(StandardCharsets.US_ASCII);
    private static final byte[] BATCH = "256".getBytes(StandardCharsets.US_ASCII);
    private static final byte[] START = "0".getBytes(StandardCharsets.US_ASCII);

    private final ClusterClient client;
    private final TableLayout layout;
    private final ArrayDeque<Map.Entry<String, RowValue>> ready = new ArrayDeque<>();
    private final Set<String> seen = new HashSet<>();
    private int bucket;
    private byte[] cursor = START;

    RedisTableIterator(ClusterClient client, TableLayout layout) {
        this.client = client;
        this.layout = layout;
    }

    @Override
    public synchronized boolean hasNext() {
        while (ready.isEmpty() && bucket < layout.buckets) {
            scan();
        }
        return !ready.isEmpty();
    }

    @Override
    public synchronized Map.Entry<String, RowValue> next() {
        if (!hasNext()) {
            throw new NoSuchElementException();
        }
        return ready.removeFirst();
    }

    private void scan() {
        byte[] key = layout.bucketKeys[bucket];
        Object reply = client.execute(key, HSCAN, key, cursor, COUNT, BATCH);
        if (!(reply instanceof List) || ((List<?>) reply).size() != 2 || !(((List<?>) reply).get(0) instanceof byte[])
                || !(((List<?>) reply).get(1) instanceof List)) {
            throw new RespException("Malformed HSCAN reply");
        }
        List<?> pairs = (List<?>) ((List<?>) reply).get(1);
        if (pairs.size() % 2 != 0) {
            throw new RespException("Malformed HSCAN reply");
        }
        for (int i = 0; i < pairs.size(); i += 2) {
            String field = new String((byte[]) pairs.get(i), StandardCharsets.UTF_8);
            if (seen.add(field)) {
                ready.addLast(new AbstractMap.SimpleImmutableEntry<>(field, RowValue.fromBytes((byte[]) pairs.get(i + 1))));
            }
        }
        cursor = (byte[]) ((List<?>) reply).get(0);
        if (cursor.length == 1 && cursor[0] == '0') {
            bucket++;
            cursor = START;
            seen.clear();
        }
    }
}
