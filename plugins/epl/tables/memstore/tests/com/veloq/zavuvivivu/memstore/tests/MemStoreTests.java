package com.veloq.zavuvivivu.memstore.tests;

import com.veloq.exceptions.InvalidConfigurationException;
import com.veloq.spring.strategy.DefaultPropertySubstitutionStrategy;
import com.veloq.zavuvivivu.memstore.AbstractStore;
import com.veloq.zavuvivivu.memstore.AbstractTable;
import com.veloq.zavuvivivu.memstore.RowFormatException;
import com.veloq.zavuvivivu.memstore.RowValue;
import com.veloq.zavuvivivu.memstore.TableSupportsExtraFields;
import com.veloq.zavuvivivu.memstore.internal.AbortDueToShutdownException;
import com.veloq.zavuvivivu.memstore.internal.DistMemStoreConfigManager;
import com.veloq.zavuvivivu.memstore.internal.RedisStore;
import com.veloq.zavuvivivu.memstore.internal.RedisTable;
import com.veloq.zavuvivivu.memstore.internal.TableSchemaMismatchException;
import com.veloq.zavuvivivu.memstore.internal.resp.RespConnection;
import com.veloq.zavuvivivu.memstore.internal.resp.RespError;
import com.veloq.zavuvivivu.memstore.internal.resp.RespException;
import com.veloq.zavuvivivu.memstore.internal.resp.Slots;
import com.veloq.zavuvivivu.memstore.notifications.ZavuvivivuInterface;
import java.math.BigDecimal;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.HashSet;
import java.util.Iterator;
import java.util.List;
import java.util.Map;
import java.util.NoSuchElementException;
import java.util.Set;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;

/**
 * The memstore's tests against Redis servers that scripts/redis-cluster.sh started: one test per run, named by
 * the first argument, with the fixture directory and the scripts directory after it; the ports of its fake
 * servers are those vq_with_ports claimed for it. Exit status 0 passes.
 */
public final class MemStoreTests {
    private static final String[] TYPES = {"integer", "string", "decimal"};
    private static final String[] NAMES = {"count", "label", "price"};

    private final Fixture fixture;
    private final Path scripts;
    private final List<DistMemStoreConfigManager> managers = new ArrayList<>();

    private MemStoreTests(Fixture fixture, Path scripts) {
        this.fixture = fixture;
        this.scripts = scripts;
    }

    public static void main(String[] args) throws Exception {
        if (args.length != 3) {
            System.err.println("usage: MemStoreTests <test> <fixture directory> <scripts directory>");
            System.exit(2);
        }
        MemStoreTests tests = new MemStoreTests(new Fixture(args[1], args[0]), Path.of(args[2]));
        Map<String, Check.Action> cases = new HashMap<>();
        cases.put("RowsShardOverEveryMaster", tests::rowsShardOverEveryMaster);
        cases.put("WritesCompareByRevision", tests::writesCompareByRevision);
        cases.put("NotificationsReachEverySubscription", tests::notificationsReachEverySubscription);
        cases.put("SchemasMustAgree", tests::schemasMustAgree);
        cases.put("MalformedConfigurationsNameFileAndKey", tests::malformedConfigurationsNameFileAndKey);
        cases.put("PasswordFilesAreGuarded", tests::passwordFilesAreGuarded);
        cases.put("RedirectsAreFollowed", tests::redirectsAreFollowed);
        cases.put("OversizedRepliesAreRefused", tests::oversizedRepliesAreRefused);
        cases.put("DamagedRowsFailCleanly", tests::damagedRowsFailCleanly);
        cases.put("IteratorCopiesShareOneWalk", tests::iteratorCopiesShareOneWalk);
        cases.put("ShutdownStopsNewStoresAndTables", tests::shutdownStopsNewStoresAndTables);
        cases.put("StopLeavesNoServer", tests::stopLeavesNoServer);
        cases.put("TlsVerifiesTheHostName", tests::tlsVerifiesTheHostName);
        cases.put("MisbehavingServersFailCleanly", tests::misbehavingServersFailCleanly);
        cases.put("TheSubscriberReconnects", tests::theSubscriberReconnects);
        cases.put("ABusyEngineHoldsUpNoSubscription", tests::aBusyEngineHoldsUpNoSubscription);
        cases.put("BaselineIssuesTheChunksCommands", tests::baselineIssuesTheChunksCommands);
        Check.Action test = cases.get(args[0]);
        if (test == null) {
            System.err.println("no test " + args[0]);
            System.exit(2);
        }
        boolean passed = false;
        try {
            test.run();
            passed = true;
        } catch (Throwable failure) {
            failure.printStackTrace();
        } finally {
            tests.closeAll();
        }
        if (!passed) {
            System.exit(1);
        }
        System.out.println(args[0] + ": passed");
    }

    private void closeAll() throws IOException {
        for (DistMemStoreConfigManager manager : managers) {
            manager.shutdown();
        }
        fixture.removeScratch();
    }

    private DistMemStoreConfigManager manager(Path config, ZavuvivivuInterface engine) throws Exception {
        DistMemStoreConfigManager manager = fixture.manager(config, engine);
        managers.add(manager);
        return manager;
    }

    private DistMemStoreConfigManager manager(Path config) throws Exception {
        return manager(config, new ZavuvivivuInterface());
    }

    private AbstractTable table(DistMemStoreConfigManager manager, String name) throws Exception {
        return manager.createTable(manager.createStore("s"), name, TYPES, NAMES, "");
    }

    private static RowValue row(long count, String label) {
        RowValue row = new RowValue();
        row.setInteger(0, 1, count);
        row.setString(0, 1, (label + "\0").getBytes(StandardCharsets.UTF_8));
        row.setDecimal(0, 1, new BigDecimal("1.25"));
        return row;
    }

    private static String label(RowValue row) {
        byte[] bytes = row.getStringBytes(0);
        return new String(bytes, 0, bytes.length - 1, StandardCharsets.UTF_8);
    }

    // 1,000 rows of one table occupy bucket hashes on every master; size and iteration see each row once.
    private void rowsShardOverEveryMaster() throws Exception {
        DistMemStoreConfigManager manager = manager(fixture.configure("store.s.buckets=64"));
        AbstractTable table = table(manager, "Orders");
        for (int i = 0; i < 1000; i++) {
            table.put("k" + i, row(i, "row " + i));
        }
        Check.equal(1000, table.size(), "size");
        Set<String> keys = new HashSet<>();
        for (Iterator<Map.Entry<String, RowValue>> it = table.iterator(); it.hasNext(); ) {
            Map.Entry<String, RowValue> entry = it.next();
            Check.that(keys.add(entry.getKey()), "key walked twice: " + entry.getKey());
            Check.equal("row " + entry.getKey().substring(1), label(entry.getValue()), "row of " + entry.getKey());
        }
        Check.equal(1000, keys.size(), "keys walked");
        Check.that(fixture.nodes.size() == 3 || fixture.nodes.size() == 1, "fixture of one or three servers");
        for (String node : fixture.nodes) {
            try (RespConnection admin = fixture.admin(node)) {
                List<?> reply = (List<?>) admin.call(bytes("SCAN"), bytes("0"), bytes("MATCH"),
                        bytes(fixture.prefix() + "{orders#*}"), bytes("COUNT"), bytes("100000"));
                Check.that(!((List<?>) reply.get(1)).isEmpty(), "no bucket of the table on " + node);
            }
        }
        Check.equal(16L, table.get("k16").getInteger(0), "a row read back");
        table.clear();
        Check.equal(0, table.size(), "size after clear");
        Check.that(!table.iterator().hasNext(), "no row after clear");
    }

    // Conditional writes succeed only against the stored version: a stale row fails even when another writer
    // changed the row away and back (ABA), or removed and added it again.
    private void writesCompareByRevision() throws Exception {
        Path config = fixture.configure();
        AbstractTable mine = table(manager(config), "t");
        AbstractTable theirs = table(manager(config), "t");

        RowValue first = row(1, "one");
        Check.equal(null, mine.putIfAbsent("k", first), "first insert");
        Check.that(first.getRevision() > 0, "insert stamps the row");
        // Servers that lost their scripts are given them again.
        for (String node : fixture.nodes) {
            try (RespConnection admin = fixture.admin(node)) {
                ok(admin.call(bytes("SCRIPT"), bytes("FLUSH")));
            }
        }
        RowValue present = theirs.putIfAbsent("k", row(9, "nine"));
        Check.equal("one", present == null ? null : label(present), "insert of a present key answers the stored row");
        Check.that(theirs.containsKey("k") && !theirs.containsKey("other"), "containsKey");
        Check.throwsWith(IllegalArgumentException.class, () -> theirs.get(null), "a null key",
                "A row key must not be null");

        RowValue read = theirs.get("k");
        Check.equal(first.getRevision(), read.getRevision(), "read carries the stored revision");
        RowValue change = read.clone();
        change.setInteger(0, 1, 2);
        Check.that(theirs.replace("k", read, change), "replace of the stored version");
        Check.that(change.getRevision() > read.getRevision(), "replace stamps the new revision");
        Check.that(!mine.replace("k", first, row(3, "stale")), "replace of a stale version");
        Check.that(!mine.remove("k", first), "remove of a stale version");
        Check.equal(2L, mine.get("k").getInteger(0), "the stale writes changed nothing");

        // Away and back: the content equals what `first` held, the version does not.
        RowValue back = row(1, "one");
        Check.that(theirs.replace("k", change, back), "change back");
        Check.that(!mine.replace("k", first, row(4, "aba")), "a stale commit after a change away and back");

        // Removed and added again, by remove and by clear.
        RowValue beforeRemoval = mine.get("k");
        Check.equal("one", label(theirs.remove("k")), "unconditional remove answers the row");
        Check.equal(null, theirs.remove("k"), "removing an absent key");
        Check.equal(null, theirs.putIfAbsent("k", row(1, "one")), "added again");
        Check.that(!mine.replace("k", beforeRemoval, row(5, "stale")), "a stale commit after remove and re-add");
        RowValue beforeClear = mine.get("k");
        theirs.clear();
        theirs.put("k", row(1, "one"));
        Check.that(!mine.remove("k", beforeClear), "a stale remove after clear and re-add");
        RowValue fresh = mine.get("k");
        Check.that(mine.remove("k", fresh), "remove of the stored version");
        Check.that(!mine.containsKey("k"), "removed");
    }

    // Two engines on one cluster: a subscription in one receives the other's changes as RowChanged events.
    private void notificationsReachEverySubscription() throws Exception {
        BlockingQueue<String> received = new LinkedBlockingQueue<>();
        ZavuvivivuInterface engine = new ZavuvivivuInterface() {
            @Override
            public void sendEventTo(String eventText, long contextId) {
                received.add(contextId + " " + eventText);
            }
        };
        Path config = fixture.configure();
        AbstractTable subscribed = table(manager(config, engine), "t");
        AbstractTable other = table(manager(config), "T");
        subscribed.subscribeRowChanged(3, 7);
        Check.throwsWith(IllegalArgumentException.class, () -> subscribed.subscribeRowChanged(3, 7), "twice",
                "Already subscribed");
        Check.throwsWith(IllegalArgumentException.class, () -> subscribed.unsubscribe(3, 8), "unknown pair",
                "No such subscription");

        other.put("k", row(1, "one"));
        expectEvent(received, "3 com.veloq.zizuzurizir.RowChanged(7,\"s\",\"t\",\"k\",\"added\")");
        RowValue read = other.get("k");
        Check.that(other.replace("k", read, row(2, "two")), "replace");
        expectEvent(received, "3 com.veloq.zizuzurizir.RowChanged(7,\"s\",\"t\",\"k\",\"updated\")");
        subscribed.subscribeRowChanged(4, 1);
        other.put("a \"quoted\" key", row(3, "three"));
        Set<String> both = new HashSet<>();
        both.add(poll(received));
        both.add(poll(received));
        Check.equal(Set.of("3 com.veloq.zizuzurizir.RowChanged(7,\"s\",\"t\",\"a \\\"quoted\\\" key\",\"added\")",
                "4 com.veloq.zizuzurizir.RowChanged(1,\"s\",\"t\",\"a \\\"quoted\\\" key\",\"added\")"), both,
                "one event per subscription");
        subscribed.unsubscribe(4, 1);
        other.remove("k");
        expectEvent(received, "3 com.veloq.zizuzurizir.RowChanged(7,\"s\",\"t\",\"k\",\"removed\")");
        other.clear();
        expectEvent(received, "3 com.veloq.zizuzurizir.RowChanged(7,\"s\",\"t\",\"\",\"cleared\")");
        // After the last pair has gone the table subscribes again for the next one.
        subscribed.unsubscribe(3, 7);
        subscribed.subscribeRowChanged(5, 5);
        other.put("z", row(1, "one"));
        expectEvent(received, "5 com.veloq.zizuzurizir.RowChanged(5,\"s\",\"t\",\"z\",\"added\")");
    }

    // An engine that takes a notification slowly (a context with a full queue) holds up neither the reading of the
    // subscriber's connection nor a subscription made meanwhile, perhaps by that very context: the server's
    // confirmation comes on the connection the notification came on.
    private void aBusyEngineHoldsUpNoSubscription() throws Exception {
        CountDownLatch taken = new CountDownLatch(1);
        CountDownLatch release = new CountDownLatch(1);
        BlockingQueue<String> received = new LinkedBlockingQueue<>();
        ZavuvivivuInterface engine = new ZavuvivivuInterface() {
            @Override
            public void sendEventTo(String eventText, long contextId) {
                received.add(contextId + " " + eventText);
                taken.countDown();
                try {
                    release.await();
                } catch (InterruptedException e) {
                    Thread.currentThread().interrupt();
                }
            }
        };
        Path config = fixture.configure();
        DistMemStoreConfigManager busy = manager(config, engine);
        // Two tables of one store: one subscriber connection serves both.
        AbstractStore store = busy.createStore("s");
        AbstractTable first = busy.createTable(store, "t", TYPES, NAMES, "");
        AbstractTable second = busy.createTable(store, "u", TYPES, NAMES, "");
        DistMemStoreConfigManager writer = manager(config);
        first.subscribeRowChanged(1, 1);
        table(writer, "t").put("k", row(1, "one"));
        Check.that(taken.await(10, TimeUnit.SECONDS), "the engine takes the first notification");
        try {
            second.subscribeRowChanged(2, 2);
            table(writer, "t").put("l", row(2, "two"));
            table(writer, "u").put("m", row(3, "three"));
        } finally {
            release.countDown();
        }
        expectEvent(received, "1 com.veloq.zizuzurizir.RowChanged(1,\"s\",\"t\",\"k\",\"added\")");
        expectEvent(received, "1 com.veloq.zizuzurizir.RowChanged(1,\"s\",\"t\",\"l\",\"added\")");
        expectEvent(received, "2 com.veloq.zizuzurizir.RowChanged(2,\"s\",\"u\",\"m\",\"added\")");
    }

    private static String poll(BlockingQueue<String> received) throws InterruptedException {
        String event = received.poll(10, TimeUnit.SECONDS);
        Check.that(event != null, "no event within 10 s");
        return event;
    }

    private static void expectEvent(BlockingQueue<String> received, String expected) throws InterruptedException {
        Check.equal(expected, poll(received), "event");
    }

    // A table exists once per cluster with one schema; names compare without case.
    private void schemasMustAgree() throws Exception {
        Path config = fixture.configure();
        DistMemStoreConfigManager one = manager(config);
        DistMemStoreConfigManager two = manager(config);
        AbstractTable table = one.createTable(one.createStore("s"), "Prices", TYPES, NAMES, "");
        Check.that(!(table instanceof TableSupportsExtraFields), "no extra fields unless asked");
        AbstractStore store = two.createStore("s");
        two.createTable(store, "PRICES", TYPES, new String[] {"Count", "LABEL", "price"}, "");
        String[][][] others = {
                {{"integer", "string", "float"}, NAMES},
                {TYPES, {"count", "label", "cost"}},
                {{"integer", "string"}, {"count", "label"}},
        };
        for (String[][] schema : others) {
            Check.throwsWith(TableSchemaMismatchException.class,
                    () -> two.createTable(store, "prices", schema[0], schema[1], ""), Arrays.toString(schema[0]),
                    "Table prices exists with another schema");
        }
        Check.throwsWith(TableSchemaMismatchException.class,
                () -> two.createTable(store, "Prices", TYPES, NAMES, "extraFields"), "extra fields differ",
                "Table Prices exists with another schema");
        DistMemStoreConfigManager eight = manager(fixture.configure("store.s.buckets=8"));
        AbstractStore eightBuckets = eight.createStore("s");
        Check.throwsWith(TableSchemaMismatchException.class,
                () -> eight.createTable(eightBuckets, "prices", TYPES, NAMES, ""), "bucket count differs",
                "Table prices exists with another schema");
        Check.throwsWith(InvalidConfigurationException.class,
                () -> two.createTable(store, "other", TYPES, NAMES, "bogus"), "unknown creation text",
                "Table other of store s: the creation text must be empty or \"extraFields\"");
        AbstractTable extra = two.createTable(store, "extras", TYPES, NAMES, "extraFields");
        Check.that(extra instanceof TableSupportsExtraFields, "extra fields when asked");
        RowValue row = row(1, "x");
        row.getExtraFields().put("b", Boolean.TRUE);
        row.getExtraFields().put("a", 5L);
        row.getExtraFields().put("d", 2.5);
        row.getExtraFields().put("s", "text");
        extra.put("k", row);
        RowValue read = extra.get("k");
        Check.equal(Arrays.asList("a", "b", "d", "s"), Arrays.asList(read.getExtraFieldKeys()), "sorted extra names");
        Check.equal(row.extraFields, read.extraFields, "extra fields read back");
        // A name the key layout must encode keeps its own hash tag.
        AbstractTable braced = two.createTable(store, "a{b}c d", TYPES, NAMES, "");
        braced.put("k", row(1, "x"));
        Check.equal(1, braced.size(), "table with braces in its name");
    }

    // Every malformed or unknown setting fails naming the file and the key, never the value.
    private void malformedConfigurationsNameFileAndKey() throws Exception {
        String secret = "s3cr3t-value";
        String[][] cases = {
                {"store.s.colour=" + secret, "unknown key store.s.colour"},
                {"other.key=" + secret, "unknown key other.key"},
                {"store.s.buckets=0", "key store.s.buckets must be a whole number from 1 to 1024"},
                {"store.s.buckets=1025", "key store.s.buckets must be a whole number from 1 to 1024"},
                {"store.s.buckets=" + secret, "key store.s.buckets must be a whole number from 1 to 1024"},
                {"store.s.timeoutMillis=-5", "key store.s.timeoutMillis must be a whole number"},
                {"store.s.maxReplyBytes=" + secret, "key store.s.maxReplyBytes must be a whole number"},
                {"store.s.tls=" + secret, "key store.s.tls must be true or false"},
                {"store.s.keyPrefix={" + secret + "}", "key store.s.keyPrefix must not contain braces"},
                {"store.s.passwordFile=", "key store.s.passwordFile must name a file"},
                {"store.q.buckets=4", "key store.q.nodes is missing"},
                {"store.q.nodes=" + secret, "key store.q.nodes must be a comma-separated list of host:port"},
                {"store.q.nodes=h:" + secret, "key store.q.nodes must be a comma-separated list of host:port"},
                {"store.q.nodes=h:1,h:70000", "key store.q.nodes must be a comma-separated list of host:port"},
                {"store.q.nodes=${" + secret + "}", "key store.q.nodes names an undefined property"},
                {"store.q.nodes=\\uZZZZ" + secret, "cannot be read as a properties file"},
        };
        for (String[] c : cases) {
            Path config = fixture.configure(c[0]);
            Path file = config.resolve(DistMemStoreConfigManager.CONFIGURATION_FILE);
            InvalidConfigurationException e = Check.throwsWith(InvalidConfigurationException.class,
                    () -> manager(config), c[0], file.toString(), c[1]);
            Check.that(!e.getMessage().contains(secret), c[0] + ": the value is in <" + e.getMessage() + ">");
        }
        // The override substitutes its names; the store takes its defaults.
        DefaultPropertySubstitutionStrategy.setGlobalConfigurationPropertyOverride(Map.of("count", "32"));
        DistMemStoreConfigManager manager = manager(fixture.configure("store.s.buckets=${count}", "store.q.nodes=h:1"));
        Check.equal("32", manager.getStoreConfiguration("s").getProperty("buckets"), "substituted");
        Check.that(manager.containsBean("s") && manager.containsBean("q") && !manager.containsBean("r")
                && !manager.containsBean(null), "containsBean");
        Path config = fixture.configure();
        Check.throwsWith(InvalidConfigurationException.class, () -> manager(config).createStore("r"), "unconfigured",
                "No distributed store named r is configured in "
                        + config.resolve(DistMemStoreConfigManager.CONFIGURATION_FILE));
        Path empty = fixture.scratch("memstore-empty");
        Check.that(!manager(empty).containsBean("s"), "a directory without the file configures no store");
        Check.throwsWith(InvalidConfigurationException.class, () -> manager(empty.resolve("missing")), "no directory",
                "Distributed store configuration directory " + empty.resolve("missing") + " cannot be read");
    }

    // The password file must be the owner's alone, and the password shows in no exception text.
    private void passwordFilesAreGuarded() throws Exception {
        Path readable = fixture.scratch("memstore-password").resolve("password");
        Files.writeString(readable, fixture.password + "\n");
        for (String mode : new String[] {"rw-r-----", "rw----r--"}) {
            Files.setPosixFilePermissions(readable, PosixFilePermissions.fromString(mode));
            Path config = fixture.configure("store.p.nodes=" + String.join(",", fixture.nodes),
                    "store.p.passwordFile=" + readable);
            Throwable e = Check.throwsWith(InvalidConfigurationException.class, () -> manager(config).createStore("p"),
                    mode, "Password file " + readable + " must not be readable by other users");
            Check.that(!e.getMessage().contains(fixture.password), "password in the message");
        }
        Files.setPosixFilePermissions(readable, PosixFilePermissions.fromString("rw-------"));
        Path config = fixture.configure("store.p.nodes=" + String.join(",", fixture.nodes),
                "store.p.passwordFile=" + readable);
        table(manager(config), "t").put("k", row(1, "one"));

        Path wrong = fixture.scratch("memstore-password").resolve("password");
        Files.createFile(wrong);
        Files.setPosixFilePermissions(wrong, PosixFilePermissions.fromString("rw-------"));
        Files.writeString(wrong, "not-" + fixture.password);
        Path badConfig = fixture.configure("store.p.nodes=" + String.join(",", fixture.nodes),
                "store.p.passwordFile=" + wrong);
        Throwable e = Check.throwsWith(RespException.class, () -> manager(badConfig).createStore("p"),
                "wrong password", "Authentication to ", "failed");
        for (Throwable t = e; t != null; t = t.getCause()) {
            Check.that(!String.valueOf(t.getMessage()).contains(fixture.password), "password in <" + t + ">");
        }
        Path none = fixture.configure("store.p.nodes=" + String.join(",", fixture.nodes));
        Check.throwsWith(RespException.class, () -> manager(none).createStore("p"), "no password", "NOAUTH");
        Check.throwsWith(InvalidConfigurationException.class,
                () -> manager(fixture.configure("store.p.nodes=h:1", "store.p.passwordFile=absent")).createStore("p"),
                "missing file", "Password file ", "absent cannot be read");
    }

    // A client whose slot map is out of date follows ASK while a slot migrates, then MOVED once it has.
    private void redirectsAreFollowed() throws Exception {
        Check.that(fixture.nodes.size() == 3, "the cluster fixture");
        DistMemStoreConfigManager manager = manager(fixture.configure("store.s.buckets=1"));
        RedisStore store = (RedisStore) manager.createStore("s");
        RedisTable table = (RedisTable) manager.createTable(store, "moving", TYPES, NAMES, "");
        table.put("k", row(1, "one"));
        byte[] bucket = table.layout().bucketKeys[0];
        String slot = Integer.toString(Slots.of(bucket));
        String source = store.client().nodeOf(bucket);
        String target = fixture.nodes.get((fixture.nodes.indexOf(source) + 1) % fixture.nodes.size());
        try (RespConnection from = fixture.admin(source); RespConnection to = fixture.admin(target)) {
            String sourceId = text(from.call(bytes("CLUSTER"), bytes("MYID")));
            String targetId = text(to.call(bytes("CLUSTER"), bytes("MYID")));
            ok(to.call(bytes("CLUSTER"), bytes("SETSLOT"), bytes(slot), bytes("IMPORTING"), bytes(sourceId)));
            ok(from.call(bytes("CLUSTER"), bytes("SETSLOT"), bytes(slot), bytes("MIGRATING"), bytes(targetId)));
            String[] address = target.split(":");
            ok(from.call(bytes("MIGRATE"), bytes(address[0]), bytes(address[1]), bytes(""), bytes("0"),
                    bytes("5000"), bytes("AUTH"), bytes(fixture.password), bytes("KEYS"), bucket,
                    table.layout().revisionKeys[0]));
            // The source no longer holds the keys: it answers ASK, and the map stays.
            Check.equal(1L, table.get("k").getInteger(0), "read through ASK");
            Check.equal(source, store.client().nodeOf(bucket), "ASK leaves the map");
            for (String node : fixture.nodes) {
                try (RespConnection each = fixture.admin(node)) {
                    ok(each.call(bytes("CLUSTER"), bytes("SETSLOT"), bytes(slot), bytes("NODE"), bytes(targetId)));
                }
            }
        }
        Check.equal(1L, table.get("k").getInteger(0), "read after MOVED");
        Check.equal(target, store.client().nodeOf(bucket), "the map follows MOVED");
        RowValue read = table.get("k");
        Check.that(table.replace("k", read, row(2, "two")), "a script on the moved slot");
        Check.equal(1, table.size(), "size on the moved slot");
    }

    private static String text(Object reply) {
        Check.that(reply instanceof byte[] || reply instanceof String, "reply " + reply);
        return reply instanceof byte[] ? new String((byte[]) reply, StandardCharsets.UTF_8) : (String) reply;
    }

    private static void ok(Object reply) {
        Check.that(!(reply instanceof RespError), "server refused: " + reply);
    }

    // A reply over maxReplyBytes fails without allocating it; the store keeps working.
    private void oversizedRepliesAreRefused() throws Exception {
        Path config = fixture.configure("store.small.nodes=" + String.join(",", fixture.nodes),
                "store.small.passwordFile=" + fixture.passwordFile, "store.small.keyPrefix=" + fixture.prefix(),
                "store.small.maxReplyBytes=2048");
        DistMemStoreConfigManager manager = manager(config);
        AbstractTable large = manager.createTable(manager.createStore("s"), "t", TYPES, NAMES, "");
        AbstractTable small = manager.createTable(manager.createStore("small"), "t", TYPES, NAMES, "");
        large.put("big", row(1, "x".repeat(4000)));
        large.put("little", row(2, "y"));
        Check.throwsWith(RespException.class, () -> small.get("big"), "oversized row", "Reply too large");
        Check.equal(2L, small.get("little").getInteger(0), "the next reply after a refused one");
        Check.throwsWith(RespException.class, () -> {
            for (Iterator<Map.Entry<String, RowValue>> it = small.iterator(); it.hasNext(); ) {
                it.next();
            }
        }, "oversized scan", "Reply too large");
    }

    // Stored bytes are never trusted for sizes: damaged rows fail with RowFormatException.
    private void damagedRowsFailCleanly() throws Exception {
        RowValue row = row(-7, "h\u00e9llo");
        row.setFloat(1, 2, Double.NaN);
        row.setBoolean(0, 1, true);
        row.setDecimal(0, 1, Double.NEGATIVE_INFINITY);
        row.getExtraFields().put("x", "y");
        RowValue back = RowValue.fromBytes(row.toBytes(42));
        Check.equal(42L, back.getRevision(), "revision");
        Check.equal(-7L, back.getInteger(0), "integer");
        Check.that(Double.isNaN(back.getFloat(1)) && back.getFloat(0) == 0.0, "floats");
        Check.that(back.getBoolean(0) && !back.getBoolean(3), "booleans");
        Check.equal("h\u00e9llo", label(back), "string");
        Check.equal(Double.NEGATIVE_INFINITY, back.getDecimal(0), "decimal infinity");
        Check.equal(BigDecimal.ZERO, new RowValue().getDecimal(2), "unwritten decimal");
        Check.equal(1, new RowValue().getStringBytes(0).length, "unwritten string");
        Check.equal(Map.of("x", "y"), back.extraFields, "extra fields");
        Check.throwsA(IndexOutOfBoundsException.class, () -> row.setInteger(1, 1, 0), "slot outside its count");

        byte[] good = row.toBytes(1);
        byte[][] damaged = {
                new byte[0],
                Arrays.copyOf(good, good.length - 1),
                Arrays.copyOf(good, good.length + 1),
                patched(good, 0, 2),
                patched(good, RowValue.HEADER_BYTES, 0x7f),  // a count of about two thousand million integers
                patched(good, RowValue.HEADER_BYTES, 0xff),  // a negative count
        };
        for (byte[] bytes : damaged) {
            Check.throwsA(RowFormatException.class, () -> RowValue.fromBytes(bytes), "damaged " + bytes.length);
        }
        RedisTable table = (RedisTable) table(manager(fixture.configure("store.s.buckets=1")), "damaged");
        byte[] bucket = table.layout().bucketKeys[0];
        String node = ((RedisStore) table.getStore()).client().nodeOf(bucket);
        try (RespConnection admin = fixture.admin(node)) {
            ok(admin.call(bytes("HSET"), bucket, bytes("k"), patched(good, RowValue.HEADER_BYTES + 20, 0x7f)));
        }
        Check.throwsA(RowFormatException.class, () -> table.get("k"), "a damaged stored row");
        Check.throwsA(RowFormatException.class, () -> table.iterator().next(), "a damaged row walked");
    }

    private static byte[] patched(byte[] bytes, int index, int value) {
        byte[] copy = bytes.clone();
        copy[index] = (byte) value;
        return copy;
    }

    // Copies of one iterator stepped from several threads take every row exactly once between them.
    private void iteratorCopiesShareOneWalk() throws Exception {
        AbstractTable table = table(manager(fixture.configure("store.s.buckets=4")), "walk");
        for (int i = 0; i < 2000; i++) {
            table.put("k" + i, row(i, ""));
        }
        Iterator<Map.Entry<String, RowValue>> shared = table.iterator();
        Set<String> taken = ConcurrentHashMap.newKeySet();
        List<String> duplicates = new ArrayList<>();
        List<Thread> threads = new ArrayList<>();
        List<Throwable> failures = new ArrayList<>();
        for (int t = 0; t < 4; t++) {
            Thread thread = new Thread(() -> {
                try {
                    while (shared.hasNext()) {
                        String key = shared.next().getKey();
                        if (!taken.add(key)) {
                            synchronized (duplicates) {
                                duplicates.add(key);
                            }
                        }
                    }
                } catch (NoSuchElementException e) {
                    // Another thread took the last row between hasNext and next.
                } catch (Throwable e) {
                    synchronized (failures) {
                        failures.add(e);
                    }
                }
            });
            threads.add(thread);
            thread.start();
        }
        for (Thread thread : threads) {
            thread.join();
        }
        Check.equal(List.of(), failures, "failures");
        Check.equal(List.of(), duplicates, "rows taken twice");
        Check.equal(2000, taken.size(), "rows taken");
    }

    // preCloseStore refuses new stores and tables until reopenStore; closeStore ends the store's connections.
    private void shutdownStopsNewStoresAndTables() throws Exception {
        DistMemStoreConfigManager manager = manager(fixture.configure());
        AbstractStore store = manager.createStore("s");
        AbstractTable table = manager.createTable(store, "t", TYPES, NAMES, "");
        manager.preCloseStore();
        Check.throwsA(AbortDueToShutdownException.class, () -> manager.createStore("s"), "store while closing");
        Check.throwsA(AbortDueToShutdownException.class, () -> manager.createTable(store, "u", TYPES, NAMES, ""),
                "table while closing");
        table.put("k", row(1, "one"));
        manager.reopenStore();
        manager.createTable(store, "u", TYPES, NAMES, "");
        table.subscribeRowChanged(1, 1);
        manager.closeStore(store);
        Check.that(!store.isOpen(), "closed");
        Check.throwsA(RespException.class, () -> table.get("k"), "a table of a closed store");
        AbstractStore other = manager.createStore("s");
        Check.equal(1L, manager.createTable(other, "t", TYPES, NAMES, "").get("k").getInteger(0), "kept in the cluster");
        manager.shutdown();
        Check.that(!other.isOpen(), "shutdown closes every store");
        Check.throwsA(AbortDueToShutdownException.class, () -> manager.createStore("s"), "store after shutdown");
    }

    // The fixture script's stop leaves none of the servers it started.
    private void stopLeavesNoServer() throws Exception {
        Path directory = fixture.scratch("memstore-fixture");
        run(scripts.resolve("redis-cluster.sh").toString(), "start", "--standalone", directory.toString());
        List<String> pids = Files.readAllLines(directory.resolve("pids"));
        Check.equal(1, pids.size(), "one server recorded");
        Check.equal("rw-------", PosixFilePermissions.toString(Files.getPosixFilePermissions(directory.resolve("password"))),
                "password file mode");
        Check.that(Files.readString(directory.resolve("distmemstore.properties")).contains("store.s.passwordFile=password"),
                "configuration written");
        run(scripts.resolve("redis-cluster.sh").toString(), "stop", directory.toString());
        for (String pid : pids) {
            Check.that(ProcessHandle.of(Long.parseLong(pid.trim())).map(p -> !p.isAlive()).orElse(true),
                    "server " + pid + " still runs");
        }
        Check.that(!Files.exists(directory.resolve("pids")), "pids removed");
    }

    // A TLS store trusts the servers' authority and checks that the certificate names the host it dialled.
    private void tlsVerifiesTheHostName() throws Exception {
        Path directory = fixture.scratch("memstore-tls");
        String script = scripts.resolve("redis-cluster.sh").toString();
        run(script, "start", "--tls", directory.toString());
        try {
            System.setProperty("javax.net.ssl.trustStore", directory.resolve("truststore.p12").toString());
            System.setProperty("javax.net.ssl.trustStorePassword",
                    Files.readString(directory.resolve("truststore.password")).trim());
            String port = Files.readAllLines(directory.resolve("ports")).get(0).trim();
            DistMemStoreConfigManager manager = manager(directory);
            AbstractTable table = manager.createTable(manager.createStore("s"), "t", TYPES, NAMES, "");
            table.put("k", row(1, "over TLS"));
            Check.equal("over TLS", label(table.get("k")), "read over TLS");
            Path config = fixture.scratch("memstore-tls-config");
            Files.writeString(config.resolve(DistMemStoreConfigManager.CONFIGURATION_FILE),
                    "store.h.nodes=localhost:" + port + "\nstore.h.tls=true\nstore.h.passwordFile="
                            + directory.resolve("password") + "\n");
            Check.throwsWith(RespException.class, () -> manager(config).createStore("h"),
                    "a certificate for another name", "No server of localhost:" + port + " answers",
                    "Cannot connect to localhost:" + port);
        } finally {
            run(script, "stop", directory.toString());
        }
    }

    // Peers that stay silent, redirect without end or announce huge or malformed replies fail with a clear text.
    private void misbehavingServersFailCleanly() throws Exception {
        String standalone = "-ERR This instance has cluster support disabled\r\n";
        Object[][] cases = {
                {"a silent server", null, "Timed out waiting for a reply from "},
                {"endless redirects", "-MOVED 1 %s\r\n", "Too many redirects for hash slot "},
                {"a huge bulk length", "$2147483000\r\n", "Reply too large: more than 65536 bytes from "},
                {"a huge array", "*2000000000\r\n", "Reply too large: more than 65536 bytes from "},
                {"the largest bulk length", "$9223372036854775807\r\n", "Reply too large: more than 65536 bytes from "},
                {"the largest array", "*9223372036854775807\r\n", "Reply too large: more than 65536 bytes from "},
                {"an endless line", "+" + "x".repeat(70000), "Reply too large: more than 65536 bytes from "},
                {"an unknown reply type", "?\r\n", "Malformed reply from "},
                {"a bad number", ":12ab\r\n", "Malformed reply from "},
        };
        for (Object[] c : cases) {
            String[] address = new String[1];
            try (FakeServer server = new FakeServer(fixture.freePort(), words -> {
                switch (words.get(0)) {
                    case "AUTH": return "+OK\r\n";
                    case "CLUSTER": return standalone;
                    default: return c[1] == null ? null : String.format((String) c[1], address[0]);
                }
            })) {
                address[0] = server.address();
                Path config = fixture.configure("store.f.nodes=" + server.address(), "store.f.timeoutMillis=300",
                        "store.f.maxReplyBytes=65536", "store.f.passwordFile=" + fixture.passwordFile);
                DistMemStoreConfigManager manager = manager(config);
                AbstractStore store = manager.createStore("f");
                Check.throwsWith(RespException.class, () -> manager.createTable(store, "t", TYPES, NAMES, ""),
                        (String) c[0], (String) c[2]);
            }
        }
        int closedPort = fixture.freePort();
        Path unreachable = fixture.configure("store.f.nodes=127.0.0.1:" + closedPort, "store.f.timeoutMillis=300");
        Check.throwsWith(RespException.class, () -> manager(unreachable).createStore("f"), "no server",
                "No server of 127.0.0.1:" + closedPort + " answers: Cannot connect to 127.0.0.1:" + closedPort);
        try (FakeServer server = new FakeServer(fixture.freePort(), words -> null)) {
            Path config = fixture.configure("store.f.nodes=" + server.address(), "store.f.timeoutMillis=300",
                    "store.f.passwordFile=" + fixture.passwordFile);
            Throwable e = Check.throwsWith(RespException.class, () -> manager(config).createStore("f"),
                    "authentication unanswered", "Timed out waiting for a reply from " + server.address());
            for (Throwable t = e; t != null; t = t.getCause()) {
                Check.that(!String.valueOf(t.getMessage()).contains(fixture.password), "password in <" + t + ">");
            }
        }
    }

    // A subscriber whose connection is killed connects again and subscribes again; later changes arrive.
    private void theSubscriberReconnects() throws Exception {
        BlockingQueue<String> received = new LinkedBlockingQueue<>();
        ZavuvivivuInterface engine = new ZavuvivivuInterface() {
            @Override
            public void sendEventTo(String eventText, long contextId) {
                received.add(eventText);
            }
        };
        String name = "reconnect" + ProcessHandle.current().pid();
        Path config = fixture.configure("store." + name + ".nodes=" + String.join(",", fixture.nodes),
                "store." + name + ".passwordFile=" + fixture.passwordFile, "store." + name + ".keyPrefix=" + fixture.prefix());
        DistMemStoreConfigManager manager = manager(config, engine);
        AbstractTable subscribed = manager.createTable(manager.createStore(name), "t", TYPES, NAMES, "");
        AbstractTable writer = table(manager(config), "t");
        subscribed.subscribeRowChanged(1, 1);
        writer.put("before", row(1, ""));
        Check.that(poll(received).contains("\"before\""), "event before the kill");
        // Every server is asked before the one connection is killed: the subscriber connects again at once, to
        // the next server, where a kill on the way would find it once more.
        List<String[]> found = new ArrayList<>();
        for (String node : fixture.nodes) {
            try (RespConnection admin = fixture.admin(node)) {
                String clients = text(admin.call(bytes("CLIENT"), bytes("LIST"), bytes("TYPE"), bytes("pubsub")));
                for (String line : clients.split("\n")) {
                    if (line.contains(" name=vq-distmemstore-" + name + " ")) {
                        found.add(new String[] {node, line.substring(3, line.indexOf(' '))});
                    }
                }
            }
        }
        Check.equal(1, found.size(), "subscriber connections");
        String[] subscriber = found.get(0);
        try (RespConnection admin = fixture.admin(subscriber[0])) {
            Check.equal(1L, admin.call(bytes("CLIENT"), bytes("KILL"), bytes("ID"), bytes(subscriber[1])),
                    "kill " + subscriber[1]);
        }
        // Changes made while it reconnects may be lost: write until one arrives.
        String event = null;
        for (int i = 0; i < 200 && event == null; i++) {
            writer.put("after" + i, row(i, ""));
            event = received.poll(100, TimeUnit.MILLISECONDS);
        }
        Check.that(event != null && event.contains("\"after"), "an event after the reconnection: " + event);
    }

    // The benchmarks' baseline reads, commits and walks the rows the chunks would.
    private void baselineIssuesTheChunksCommands() throws Exception {
        Path config = fixture.configure("store.s.buckets=4");
        AbstractTable table = table(manager(config), "bench");
        for (int i = 0; i < 600; i++) {
            table.put("k" + i, row(i, "row"));
        }
        MemStoreBaseline baseline = new MemStoreBaseline(config.toString(), "s", "bench", TYPES, NAMES, "");
        try {
            Check.equal(7L, RowValue.fromBytes(baseline.hget("k7")).getInteger(0), "hget");
            Check.equal(null, baseline.hget("absent"), "hget of an absent key");
            RowValue before = table.get("k7");
            Check.that(baseline.hgetAndCommit("k7"), "commit");
            Check.that(!baseline.hgetAndCommit("absent"), "commit of an absent key");
            RowValue after = table.get("k7");
            Check.that(after.getRevision() > before.getRevision(), "the commit wrote a new revision");
            Check.equal("row", label(after), "unchanged content");
            Check.that(baseline.hscan(1000) >= 1000, "a walk past the end goes on from the start");
        } finally {
            baseline.close();
        }
        table.clear();
        MemStoreBaseline empty = new MemStoreBaseline(config.toString(), "s", "bench", TYPES, NAMES, "");
        Check.equal(0, empty.hscan(10), "an empty table");
        empty.close();
    }

    private static void run(String... command) throws Exception {
        Process process = new ProcessBuilder(command).inheritIO().start();
        Check.equal(0, process.waitFor(), String.join(" ", command));
    }

    private static byte[] bytes(String text) {
        return text.getBytes(StandardCharsets.UTF_8);
    }
}
