package com.veloq.zavuvivivu.memstore.internal;

import com.veloq.exceptions.InvalidConfigurationException;
import com.veloq.zavuvivivu.memstore.AbstractStore;
import com.veloq.zavuvivivu.memstore.AbstractTable;
import com.veloq.zavuvivivu.memstore.internal.resp.ClientSettings;
import com.veloq.zavuvivivu.memstore.internal.resp.ClusterClient;
import com.veloq.zavuvivivu.memstore.internal.resp.Subscriber;
import com.veloq.zavuvivivu.memstore.notifications.ZavuvivivuInterface;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermission;
import java.util.Arrays;
import java.util.Map;
import java.util.Set;
import java.util.concurrent.ConcurrentHashMap;

/**
 * A distributed store kept by a Redis cluster (or one standalone server): its tables by their encoded names and
 * the one subscriber connection that their row-change notifications arrive on, started by the first
 * subscription. Every engine configured with the same servers and key prefix shares the same tables.
 * Thread-safe.
 */
public final class RedisStore extends AbstractStore {
    private final StoreSettings settings;
    private final ZavuvivivuInterface engine;
    private final ClusterClient client;
    private final Map<String, RedisTable> tables = new ConcurrentHashMap<>();
    private final Map<String, RedisTable> tablesByChannel = new ConcurrentHashMap<>();
    private Subscriber subscriber;

    RedisStore(StoreSettings settings, ZavuvivivuInterface engine) throws InvalidConfigurationException {
        super(settings.name);
        this.settings = settings;
        this.engine = engine;
        byte[] password = settings.passwordFile == null ? null : readPassword(settings.passwordFile);
        try {
            client = new ClusterClient(settings.nodes,
                    new ClientSettings(settings.timeoutMillis, settings.maxReplyBytes, settings.tls, password));
        } finally {
            if (password != null) {
                Arrays.fill(password, (byte) 0);
            }
        }
    }

    /** The first line of the file, which only its owner may read. */
    static byte[] readPassword(Path file) throws InvalidConfigurationException {
        try {
            Set<PosixFilePermission> permissions = Files.getPosixFilePermissions(file);
            if (permissions.contains(PosixFilePermission.GROUP_READ)
                    || permissions.contains(PosixFilePermission.OTHERS_READ)) {
                throw new InvalidConfigurationException(
                        "Password file " + file + " must not be readable by other users");
            }
            byte[] content = Files.readAllBytes(file);
            int end = 0;
            while (end < content.length && content[end] != '\n' && content[end] != '\r') {
                end++;
            }
            byte[] password = Arrays.copyOf(content, end);
            Arrays.fill(content, (byte) 0);
            return password;
        } catch (IOException | UnsupportedOperationException e) {
            throw new InvalidConfigurationException("Password file " + file + " cannot be read");
        }
    }

    StoreSettings settings() {
        return settings;
    }

    public ClusterClient client() {
        return client;
    }

    ZavuvivivuInterface engine() {
        return engine;
    }

    AbstractTable createTable(String name, String[] fieldTypes, String[] fieldNames, String extra)
            throws InvalidConfigurationException {
        if (!isOpen()) {
            throw new IllegalStateException("Store " + getName() + " is closed");
        }
        boolean extraFields;
        if (extra == null || extra.isEmpty()) {
            extraFields = false;
        } else if (extra.equals("extraFields")) {
            extraFields = true;
        } else {
            throw new InvalidConfigurationException(
                    "Table " + name + " of store " + getName() + ": the creation text must be empty or \"extraFields\"");
        }
        TableLayout layout = new TableLayout(settings.keyPrefix, name, settings.buckets);
        String schema = layout.schemaText(fieldTypes, fieldNames, extraFields);
        synchronized (tables) {
            RedisTable known = tables.get(layout.encodedName);
            if (known != null) {
                if (!known.schema.equals(schema)) {
                    throw new TableSchemaMismatchException("Table " + name + " exists with another schema");
                }
                return known;
            }
            String stored = new String((byte[]) client.eval(Scripts.SET_SCHEMA,
                    new byte[][] {layout.schemaKey}, schema.getBytes(StandardCharsets.UTF_8)), StandardCharsets.UTF_8);
            if (!stored.equals(schema)) {
                throw new TableSchemaMismatchException("Table " + name + " exists with another schema");
            }
            RedisTable table = extraFields
                    ? new RedisTableWithExtraFields(this, name, fieldTypes, fieldNames, layout, schema)
                    : new RedisTable(this, name, fieldTypes, fieldNames, layout, schema);
            tables.put(layout.encodedName, table);
            tablesByChannel.put(layout.channel, table);
            return table;
        }
    }

    /** Subscribes to a table's channel, starting the subscriber with the first. */
    void subscribe(String channel) {
        Subscriber current;
        synchronized (this) {
            if (!isOpen()) {
                throw new IllegalStateException("Store " + getName() + " is closed");
            }
            if (subscriber == null) {
                subscriber = new Subscriber(client, this::onMessage, "vq-distmemstore-" + getName());
            }
            current = subscriber;
        }
        current.subscribe(channel);
    }

    synchronized void unsubscribe(String channel) {
        if (subscriber != null) {
            subscriber.unsubscribe(channel);
        }
    }

    private void onMessage(String channel, byte[] message) {
        RedisTable table = tablesByChannel.get(channel);
        if (table != null) {
            table.deliver(new String(message, StandardCharsets.UTF_8));
        }
    }

    @Override
    public void close() {
        Subscriber current;
        synchronized (this) {
            super.close();
            current = subscriber;
            subscriber = null;
        }
        if (current != null) {
            current.close();
        }
        client.close();
    }
}
