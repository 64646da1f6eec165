package com.veloq.zavuvivivu.memstore.internal.resp;

import java.io.Closeable;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.concurrent.ConcurrentHashMap;

/**
 * A client of a Redis cluster, or of one server without cluster support. Commands go to the master of their
 * key's hash slot by the map read with CLUSTER SLOTS; MOVED (which also renews the map) and ASK are followed at
 * most {@link #MAX_REDIRECTS} times. Scripts run by EVALSHA and are loaded on a server that answers NOSCRIPT.
 * Thread-safe: each call borrows a connection of its node's pool.
 */
public final class ClusterClient implements Closeable {
    public static final int MAX_REDIRECTS = 5;
    private static final byte[] ASKING = RespConnection.bytes("ASKING");

    private final List<String> seeds;
    private final ClientSettings settings;
    private final Map<String, NodePool> pools = new ConcurrentHashMap<>();
    private volatile String[] owners = new String[Slots.COUNT];
    private volatile boolean standalone;
    private volatile boolean closed;

    /** Reads the slot map from the first seed node that answers. */
    public ClusterClient(List<String> seeds, ClientSettings settings) {
        this.seeds = List.copyOf(seeds);
        this.settings = settings;
        refreshSlots();
    }

    public ClientSettings settings() {
        return settings;
    }

    public List<String> seeds() {
        return seeds;
    }

    /** Whether the server runs without cluster support (every slot is its own). */
    public boolean isStandalone() {
        return standalone;
    }

    /** The master that holds the key's slot by the current map. */
    public String nodeOf(byte[] key) {
        String owner = owners[Slots.of(key)];
        if (owner == null) {
            refreshSlots();
            owner = owners[Slots.of(key)];
            if (owner == null) {
                throw new RespException("No server holds hash slot " + Slots.of(key));
            }
        }
        return owner;
    }

    /** Renews the slot map from the known masters, then the seeds. */
    public void refreshSlots() {
        Set<String> candidates = new LinkedHashSet<>(Arrays.asList(owners));
        candidates.remove(null);
        candidates.addAll(seeds);
        RespException last = null;
        for (String address : candidates) {
            try {
                Object reply = onNode(address, false, RespConnection.bytes("CLUSTER"), RespConnection.bytes("SLOTS"));
                String[] map = new String[Slots.COUNT];
                if (reply instanceof RespError) {
                    if (!((RespError) reply).message.contains("cluster support disabled")) {
                        throw new RespException("CLUSTER SLOTS failed on " + address + ": " + reply);
                    }
                    Arrays.fill(map, address);
                    standalone = true;
                } else {
                    fillSlots(map, reply, address);
                    standalone = false;
                }
                owners = map;
                return;
            } catch (RespException e) {
                last = e;
            }
        }
        throw new RespException("No server of " + String.join(",", seeds) + " answers: "
                + (last == null ? "no address" : last.getMessage()), last);
    }

    private static void fillSlots(String[] map, Object reply, String asked) {
        if (!(reply instanceof List)) {
            throw new RespException("Malformed CLUSTER SLOTS reply from " + asked);
        }
        for (Object range : (List<?>) reply) {
            if (!(range instanceof List) || ((List<?>) range).size() < 3) {
                throw new RespException("Malformed CLUSTER SLOTS reply from " + asked);
            }
            List<?> fields = (List<?>) range;
            if (!(fields.get(0) instanceof Long) || !(fields.get(1) instanceof Long) || !(fields.get(2) instanceof List)) {
                throw new RespException("Malformed CLUSTER SLOTS reply from " + asked);
            }
            long first = (Long) fields.get(0);
            long last = (Long) fields.get(1);
            List<?> master = (List<?>) fields.get(2);
            if (first < 0 || last >= Slots.COUNT || first > last || master.size() < 2
                    || !(master.get(0) instanceof byte[]) || !(master.get(1) instanceof Long)) {
                throw new RespException("Malformed CLUSTER SLOTS reply from " + asked);
            }
            String host = new String((byte[]) master.get(0), StandardCharsets.UTF_8);
            if (host.isEmpty()) {
                // A node that does not know its own address is the one asked.
                host = asked.substring(0, asked.lastIndexOf(':'));
            }
            Arrays.fill(map, (int) first, (int) last + 1, host + ":" + master.get(1));
        }
    }

    /** Runs a command on the master of key's slot; an error reply other than a redirect fails. */
    public Object execute(byte[] key, byte[]... command) {
        return check(route(key, null, command));
    }

    /** Runs script by EVALSHA with keys (the first routes it) and arguments, loading it where unknown. */
    public Object eval(Script script, byte[][] keys, byte[]... arguments) {
        byte[][] command = new byte[3 + keys.length + arguments.length][];
        command[0] = RespConnection.bytes("EVALSHA");
        command[1] = script.sha;
        command[2] = RespConnection.bytes(Integer.toString(keys.length));
        System.arraycopy(keys, 0, command, 3, keys.length);
        System.arraycopy(arguments, 0, command, 3 + keys.length, arguments.length);
        return check(route(keys[0], script, command));
    }

    /** Runs commands back to back on one connection of a node; answers their replies, errors as RespError. */
    public List<Object> pipeline(String address, List<byte[][]> commands) {
        NodePool pool = pool(address);
        RespConnection connection = pool.borrow();
        try {
            for (byte[][] command : commands) {
                connection.send(command);
            }
            connection.flush();
            List<Object> replies = new ArrayList<>(commands.size());
            for (int i = 0; i < commands.size(); i++) {
                replies.add(connection.read());
            }
            return replies;
        } finally {
            pool.giveBack(connection);
        }
    }

    /** Whether a reply of {@link #pipeline} redirects elsewhere (the caller then runs it by {@link #execute}). */
    public static boolean isRedirect(Object reply) {
        return reply instanceof RespError
                && (((RespError) reply).message.startsWith("MOVED ") || ((RespError) reply).message.startsWith("ASK "));
    }

    private Object route(byte[] key, Script script, byte[][] command) {
        String address = nodeOf(key);
        boolean asking = false;
        String loadedOn = null;
        for (int redirects = 0; ; ) {
            Object reply;
            try {
                reply = onNode(address, asking, command);
            } catch (RespException e) {
                // The node may be gone: the next command asks the map anew. A write may have been applied, so
                // nothing is sent again.
                refreshSlotsQuietly();
                throw e;
            }
            if (!(reply instanceof RespError)) {
                return reply;
            }
            String message = ((RespError) reply).message;
            if (message.startsWith("MOVED ") || message.startsWith("ASK ")) {
                if (++redirects > MAX_REDIRECTS) {
                    throw new RespException("Too many redirects for hash slot " + Slots.of(key));
                }
                String[] parts = message.split(" ");
                if (parts.length != 3 || parts[2].lastIndexOf(':') <= 0) {
                    throw new RespException("Malformed redirect from " + address);
                }
                address = parts[2];
                asking = message.startsWith("ASK ");
                if (!asking) {
                    owners[Slots.of(key)] = address;
                    refreshSlotsQuietly();
                }
            } else if (script != null && !address.equals(loadedOn) && message.startsWith("NOSCRIPT")) {
                // Loaded where it was refused, and asked again the same way.
                check(onNode(address, false, RespConnection.bytes("SCRIPT"), RespConnection.bytes("LOAD"), script.text));
                loadedOn = address;
            } else {
                return reply;
            }
        }
    }

    private void refreshSlotsQuietly() {
        try {
            refreshSlots();
        } catch (RespException e) {
            // The redirect's own address is already in the map.
        }
    }

    private Object onNode(String address, boolean asking, byte[]... command) {
        NodePool pool = pool(address);
        RespConnection connection = pool.borrow();
        try {
            if (asking) {
                connection.send(ASKING);
                connection.send(command);
                connection.flush();
                check(connection.read());
                return connection.read();
            }
            return connection.call(command);
        } finally {
            pool.giveBack(connection);
        }
    }

    private NodePool pool(String address) {
        if (closed) {
            throw new RespException("The client is closed");
        }
        return pools.computeIfAbsent(address, a -> new NodePool(a, settings));
    }

    private static Object check(Object reply) {
        if (reply instanceof RespError) {
            throw new RespException(((RespError) reply).message);
        }
        return reply;
    }

    @Override
    public void close() {
        closed = true;
        for (NodePool pool : pools.values()) {
            pool.close();
        }
    }
}
