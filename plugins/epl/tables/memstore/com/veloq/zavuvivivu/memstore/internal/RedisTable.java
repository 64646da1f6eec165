package com.veloq.zavuvivivu.memstore.internal;

import com.veloq.zavuvivivu.memstore.AbstractTable;
import com.veloq.zavuvivivu.memstore.RowValue;
import com.veloq.zavuvivivu.memstore.internal.resp.ClusterClient;
import com.veloq.zavuvivivu.memstore.internal.resp.RespException;
import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Iterator;
import java.util.LinkedHashMap;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;

/**
 * A table kept in a store's Redis servers (see {@link TableLayout}). Rows carry the revision they were stored
 * as; the conditional writes compare it in one script on the bucket's slot. Row changes published by the
 * scripts reach each subscription as a "com.veloq.zizuzurizir.RowChanged" event. Thread-safe.
 */
public class RedisTable extends AbstractTable {
    private static final String EVENT = "com.veloq.zizuzurizir.RowChanged";

    final String schema;
    private final RedisStore store;
    private final ClusterClient client;
    private final TableLayout layout;
    private final byte[] channel;
    private final Set<Subscription> subscriptions = new LinkedHashSet<>();

    private record Subscription(long contextId, long id) {}

    RedisTable(RedisStore store, String name, String[] fieldTypes, String[] fieldNames, TableLayout layout,
            String schema) {
        super(store, name, fieldTypes, fieldNames);
        this.store = store;
        this.client = store.client();
        this.layout = layout;
        this.schema = schema;
        this.channel = layout.channel.getBytes(StandardCharsets.UTF_8);
    }

    public TableLayout layout() {
        return layout;
    }

    private static byte[] bytes(String text) {
        return text.getBytes(StandardCharsets.UTF_8);
    }

    private static byte[] keyBytes(String key) {
        if (key == null) {
            throw new IllegalArgumentException("A row key must not be null");
        }
        return bytes(key);
    }

    private byte[][] keysOf(byte[] key) {
        int bucket = layout.bucketOf(key);
        return new byte[][] {layout.bucketKeys[bucket], layout.revisionKeys[bucket]};
    }

    private static byte[] revision(RowValue row) {
        return ByteBuffer.allocate(8).putLong(row.getRevision()).array();
    }

    @Override
    public RowValue get(String key) {
        byte[] field = keyBytes(key);
        byte[] bucket = layout.bucketKeys[layout.bucketOf(field)];
        Object stored = client.execute(bucket, bytes("HGET"), bucket, field);
        return stored == null ? null : RowValue.fromBytes((byte[]) stored);
    }

    @Override
    public boolean containsKey(String key) {
        byte[] field = keyBytes(key);
        byte[] bucket = layout.bucketKeys[layout.bucketOf(field)];
        return (Long) client.execute(bucket, bytes("HEXISTS"), bucket, field) == 1;
    }

    @Override
    public boolean replace(String key, RowValue expected, RowValue current) {
        byte[] field = keyBytes(key);
        long stamped = (Long) client.eval(Scripts.REPLACE, keysOf(field), field, revision(expected),
                current.payloadBytes(), channel);
        if (stamped < 0) {
            return false;
        }
        current.setRevision(stamped);
        return true;
    }

    @Override
    public boolean remove(String key, RowValue expected) {
        byte[] field = keyBytes(key);
        return (Long) client.eval(Scripts.REMOVE_EXPECTED, keysOf(field), field, revision(expected), channel) == 1;
    }

    @Override
    public RowValue remove(String key) {
        byte[] field = keyBytes(key);
        Object removed = client.eval(Scripts.REMOVE, keysOf(field), field, channel);
        return removed == null ? null : RowValue.fromBytes((byte[]) removed);
    }

    @Override
    public RowValue putIfAbsent(String key, RowValue value) {
        byte[] field = keyBytes(key);
        List<?> reply = (List<?>) client.eval(Scripts.PUT_IF_ABSENT, keysOf(field), field, value.payloadBytes(),
                channel);
        if (reply.size() == 2) {
            return RowValue.fromBytes((byte[]) reply.get(1));
        }
        value.setRevision((Long) reply.get(0));
        return null;
    }

    @Override
    public void put(String key, RowValue value) {
        byte[] field = keyBytes(key);
        value.setRevision((Long) client.eval(Scripts.PUT, keysOf(field), field, value.payloadBytes(), channel));
    }

    /** Deletes every bucket hash (revision counters stay) and publishes one "cleared". */
    @Override
    public void clear() {
        for (byte[] bucket : layout.bucketKeys) {
            client.execute(bucket, bytes("DEL"), bucket);
        }
        client.execute(layout.bucketKeys[0], bytes("PUBLISH"), channel, bytes("cleared "));
    }

    /** HLEN of every bucket, pipelined by node. */
    @Override
    public int size() {
        Map<String, List<Integer>> byNode = new LinkedHashMap<>();
        for (int b = 0; b < layout.buckets; b++) {
            byNode.computeIfAbsent(client.nodeOf(layout.bucketKeys[b]), n -> new ArrayList<>()).add(b);
        }
        long total = 0;
        for (Map.Entry<String, List<Integer>> node : byNode.entrySet()) {
            List<byte[][]> commands = new ArrayList<>();
            for (int b : node.getValue()) {
                commands.add(new byte[][] {bytes("HLEN"), layout.bucketKeys[b]});
            }
            List<Object> replies = client.pipeline(node.getKey(), commands);
            for (int i = 0; i < replies.size(); i++) {
                Object reply = replies.get(i);
                if (ClusterClient.isRedirect(reply)) {
                    byte[] bucket = layout.bucketKeys[node.getValue().get(i)];
                    reply = client.execute(bucket, bytes("HLEN"), bucket);
                } else if (!(reply instanceof Long)) {
                    throw new RespException("HLEN failed: " + reply);
                }
                total += (Long) reply;
            }
        }
        return (int) Math.min(total, Integer.MAX_VALUE);
    }

    @Override
    public Iterator<Map.Entry<String, RowValue>> iterator() {
        return new RedisTableIterator(client, layout);
    }

    @Override
    public void subscribeRowChanged(long contextId, long id) {
        boolean first;
        synchronized (subscriptions) {
            if (!subscriptions.add(new Subscription(contextId, id))) {
                throw new IllegalArgumentException("Already subscribed");
            }
            first = subscriptions.size() == 1;
        }
        if (first) {
            try {
                store.subscribe(layout.channel);
            } catch (RuntimeException e) {
                synchronized (subscriptions) {
                    subscriptions.remove(new Subscription(contextId, id));
                }
                throw e;
            }
        }
    }

    @Override
    public void unsubscribe(long contextId, long id) {
        boolean last;
        synchronized (subscriptions) {
            if (!subscriptions.remove(new Subscription(contextId, id))) {
                throw new IllegalArgumentException("No such subscription");
            }
            last = subscriptions.isEmpty();
        }
        if (last) {
            store.unsubscribe(layout.channel);
        }
    }

    /** A published change, "<kind> <key>", to every subscription of the table. */
    void deliver(String message) {
        int space = message.indexOf(' ');
        if (space <= 0) {
            return;
        }
        String kind = message.substring(0, space);
        String key = message.substring(space + 1);
        List<Subscription> targets;
        synchronized (subscriptions) {
            targets = new ArrayList<>(subscriptions);
        }
        for (Subscription target : targets) {
            String event = EVENT + "(" + target.id() + "," + quoted(store.getName()) + "," + quoted(getName()) + ","
                    + quoted(key) + "," + quoted(kind) + ")";
            try {
                store.engine().sendEventTo(event, target.contextId());
            } catch (RuntimeException e) {
                // The engine refused this one; the other subscriptions still get theirs.
            }
        }
    }

    /** A string in the engine's event text form. */
    static String quoted(String text) {
        StringBuilder out = new StringBuilder(text.length() + 2).append('"');
        for (int i = 0; i < text.length(); i++) {
            char c = text.charAt(i);
            switch (c) {
                case '"': out.append("\\\""); break;
                case '\\': out.append("\\\\"); break;
                case '\n': out.append("\\n"); break;
                case '\r': out.append("\\r"); break;
                case '\t': out.append("\\t"); break;
                default: out.append(c);
            }
        }
        return out.append('"').toString();
    }
}
