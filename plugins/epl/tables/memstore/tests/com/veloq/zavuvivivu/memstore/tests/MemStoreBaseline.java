package com.veloq.zavuvivivu.memstore.tests;

import com.veloq.zavuvivivu.memstore.internal.DistMemStoreConfigManager;
import com.veloq.zavuvivivu.memstore.internal.RedisStore;
import com.veloq.zavuvivivu.memstore.internal.RedisTable;
import com.veloq.zavuvivivu.memstore.internal.Scripts;
import com.veloq.zavuvivivu.memstore.internal.TableLayout;
import com.veloq.zavuvivivu.memstore.internal.resp.ClusterClient;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.List;

/**
 * The baselines of the distributed chunks' benchmarks: the commands a row read, a commit and a walk of keys
 * send, issued by the Java client alone (no JNI per field, no row chunks). Made over the same configuration,
 * store and table as the chunks measured. One thread at a time.
 */
public final class MemStoreBaseline {
    private static final byte[] HGET = bytes("HGET");
    private static final byte[] HSCAN = bytes("HSCAN");
    private static final byte[] COUNT = bytes("COUNT");
    private static final byte[] BATCH = bytes("256");
    private static final byte[] START = bytes("0");

    private final DistMemStoreConfigManager manager;
    private final ClusterClient client;
    private final TableLayout layout;
    private final byte[] channel;
    private int bucket;
    private byte[] cursor = START;

    public MemStoreBaseline(String configDirectory, String store, String table, String[] fieldTypes,
            String[] fieldNames, String extra) throws Exception {
        manager = DistMemStoreConfigManager.createStoreManager(configDirectory, MemStoreBaseline.class.getClassLoader());
        RedisStore redisStore = (RedisStore) manager.createStore(store);
        client = redisStore.client();
        layout = ((RedisTable) manager.createTable(redisStore, table, fieldTypes, fieldNames, extra)).layout();
        channel = layout.channel.getBytes(StandardCharsets.UTF_8);
    }

    /** The HGET of a row read; null when the key is absent. */
    public byte[] hget(String key) {
        byte[] field = bytes(key);
        byte[] bucketKey = layout.bucketKeys[layout.bucketOf(field)];
        return (byte[]) client.execute(bucketKey, HGET, bucketKey, field);
    }

    /** The HGET of a read and the EVALSHA of its commit, writing the row back unchanged; answers the commit's. */
    public boolean hgetAndCommit(String key) {
        byte[] field = bytes(key);
        int b = layout.bucketOf(field);
        byte[] stored = (byte[]) client.execute(layout.bucketKeys[b], HGET, layout.bucketKeys[b], field);
        if (stored == null) {
            return false;
        }
        byte[] revision = Arrays.copyOfRange(stored, 1, 9);
        byte[] payload = Arrays.copyOfRange(stored, 9, stored.length);
        long stamped = (Long) client.eval(Scripts.REPLACE,
                new byte[][] {layout.bucketKeys[b], layout.revisionKeys[b]}, field, revision, payload, channel);
        return stamped > 0;
    }

    /**
     * Walks on through the buckets by HSCAN COUNT 256 until count keys are seen (from the start after the end);
     * answers the keys seen, 0 for an empty table.
     */
    public int hscan(int count) {
        int seen = 0;
        for (int finished = 0; seen < count && !(seen == 0 && finished > layout.buckets); ) {
            byte[] key = layout.bucketKeys[bucket];
            List<?> reply = (List<?>) client.execute(key, HSCAN, key, cursor, COUNT, BATCH);
            seen += ((List<?>) reply.get(1)).size() / 2;
            cursor = (byte[]) reply.get(0);
            if (cursor.length == 1 && cursor[0] == '0') {
                cursor = START;
                bucket = (bucket + 1) % layout.buckets;
                finished++;
            }
        }
        return seen;
    }

    public void close() {
        manager.shutdown();
    }

    private static byte[] bytes(String text) {
        return text.getBytes(StandardCharsets.UTF_8);
    }
}
