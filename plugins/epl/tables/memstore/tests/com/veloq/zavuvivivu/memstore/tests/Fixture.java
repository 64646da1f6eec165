package com.veloq.zavuvivivu.memstore.tests;

import com.veloq.zavuvivivu.memstore.internal.DistMemStoreConfigManager;
import com.veloq.zavuvivivu.memstore.internal.resp.ClientSettings;
import com.veloq.zavuvivivu.memstore.internal.resp.RespConnection;
import com.veloq.zavuvivivu.memstore.notifications.ZavuvivivuInterface;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.List;
import java.util.stream.Stream;

/**
 * The servers that scripts/redis-cluster.sh started in a directory, and configuration directories of test
 * stores over them. Each test's store keys start with a prefix of its own, so tests share the servers.
 */
final class Fixture {
    final Path directory;
    final List<String> nodes = new ArrayList<>();
    final Path passwordFile;
    final String password;
    private final String prefix;
    private final List<Path> scratch = new ArrayList<>();
    private final List<Integer> ports = new ArrayList<>();

    Fixture(String directory, String testName) throws IOException {
        this.directory = Paths.get(directory).toAbsolutePath();
        for (String port : Files.readAllLines(this.directory.resolve("ports"))) {
            nodes.add("127.0.0.1:" + port.trim());
        }
        passwordFile = this.directory.resolve("password");
        password = Files.readString(passwordFile).trim();
        prefix = "t:" + testName + ":" + ProcessHandle.current().pid() + ":";
        String claimed = System.getenv("VQ_TEST_PORTS");
        if (claimed != null && !claimed.isEmpty()) {
            for (String port : claimed.split(",")) {
                ports.add(Integer.parseInt(port.trim()));
            }
        }
    }

    /**
     * A 127.0.0.1 port of this test's own that nothing listens on, another at each call: the ports that
     * vq_with_ports claimed for the run (VQ_TEST_PORTS), so that no test running beside this one takes it.
     */
    int freePort() {
        if (ports.isEmpty()) {
            throw new IllegalStateException("no claimed port left: run the test under vq_with_ports with more");
        }
        return ports.remove(0);
    }

    /** A configuration directory of store "s" (and the lines given) over the fixture's servers. */
    Path configure(String... lines) throws IOException {
        Path config = scratch("memstore-config");
        List<String> file = new ArrayList<>();
        file.add("store.s.nodes=" + String.join(",", nodes));
        file.add("store.s.passwordFile=" + passwordFile);
        file.add("store.s.keyPrefix=" + prefix());
        file.addAll(List.of(lines));
        Files.write(config.resolve(DistMemStoreConfigManager.CONFIGURATION_FILE), file, StandardCharsets.UTF_8);
        return config;
    }

    DistMemStoreConfigManager manager(Path config) throws Exception {
        return manager(config, new ZavuvivivuInterface());
    }

    DistMemStoreConfigManager manager(Path config, ZavuvivivuInterface engine) throws Exception {
        return DistMemStoreConfigManager.createStoreManager(config.toString(), Fixture.class.getClassLoader(), engine);
    }

    /** A connection of its own to one server, for commands a store never sends. */
    RespConnection admin(String node) {
        return RespConnection.open(node, new ClientSettings(5000, 64 << 20, false,
                password.getBytes(StandardCharsets.UTF_8)), 5000);
    }

    /** A new directory, removed with everything in it by {@link #removeScratch}. */
    Path scratch(String name) throws IOException {
        Path directory = Files.createTempDirectory(name);
        scratch.add(directory);
        return directory;
    }

    void removeScratch() throws IOException {
        for (Path directory : scratch) {
            try (Stream<Path> paths = Files.walk(directory)) {
                for (Path path : paths.sorted(Comparator.reverseOrder()).toList()) {
                    Files.deleteIfExists(path);
                }
            }
        }
        scratch.clear();
    }

    String prefix() {
        return prefix + ":";
    }
}
