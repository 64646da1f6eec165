package com.veloq.zavuvivivu.memstore.internal;

import com.veloq.exceptions.InvalidConfigurationException;
import com.veloq.spring.strategy.DefaultPropertySubstitutionStrategy;
import com.veloq.zavuvivivu.memstore.AbstractStore;
import com.veloq.zavuvivivu.memstore.AbstractTable;
import com.veloq.zavuvivivu.memstore.notifications.ZavuvivivuInterface;
import java.io.IOException;
import java.io.Reader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Map;
import java.util.NoSuchElementException;
import java.util.Properties;
import java.util.TreeMap;

/**
 * The engine's one manager of distributed stores. The file "distmemstore.properties" of the configuration
 * directory configures each store with "store.<name>.<key>" keys (nodes, passwordFile, keyPrefix, buckets,
 * timeoutMillis, maxReplyBytes, tls); ${name} placeholders in values come from the engine's property override.
 * A directory without the file configures no store. All methods may be called from any engine thread.
 */
public final class DistMemStoreConfigManager {
    /** The configuration file's name within the configuration directory. */
    public static final String CONFIGURATION_FILE = "distmemstore.properties";

    private final String configDirectory;
    private final ClassLoader classLoader;
    private final Path configurationFile;
    private final Map<String, StoreSettings> stores;
    private final ZavuvivivuInterface engine;
    private final List<RedisStore> openStores = new ArrayList<>();
    private boolean suspended;
    private boolean shutdown;

    private DistMemStoreConfigManager(String configDirectory, ClassLoader classLoader, Path configurationFile,
            Map<String, StoreSettings> stores, ZavuvivivuInterface engine) {
        this.configDirectory = configDirectory;
        this.classLoader = classLoader;
        this.configurationFile = configurationFile;
        this.stores = stores;
        this.engine = engine;
    }

    /** Reads the store configurations of configDirectory; classLoader loads the stores' further classes. */
    public static DistMemStoreConfigManager createStoreManager(String configDirectory, ClassLoader classLoader)
            throws InvalidConfigurationException {
        return createStoreManager(configDirectory, classLoader, new ZavuvivivuInterface());
    }

    /** As above, with row-change notifications sent to engine (the engine's own natives, or a test's). */
    public static DistMemStoreConfigManager createStoreManager(String configDirectory, ClassLoader classLoader,
            ZavuvivivuInterface engine) throws InvalidConfigurationException {
        Path directory = Paths.get(configDirectory);
        if (!Files.isDirectory(directory) || !Files.isReadable(directory)) {
            throw new InvalidConfigurationException(
                    "Distributed store configuration directory " + configDirectory + " cannot be read");
        }
        Path file = directory.resolve(CONFIGURATION_FILE);
        Map<String, StoreSettings> stores =
                Files.exists(file) ? read(file) : Collections.<String, StoreSettings>emptyMap();
        return new DistMemStoreConfigManager(configDirectory, classLoader, file, stores, engine);
    }

    private static Map<String, StoreSettings> read(Path file) throws InvalidConfigurationException {
        Properties raw = new Properties();
        try (Reader reader = Files.newBufferedReader(file, StandardCharsets.UTF_8)) {
            raw.load(reader);
        } catch (IOException | IllegalArgumentException e) {
            // The reader's own text may quote the file's content.
            throw new InvalidConfigurationException(file + " cannot be read as a properties file");
        }
        Map<String, Properties> attributes = new TreeMap<>();
        for (String key : raw.stringPropertyNames()) {
            int dot = key.lastIndexOf('.');
            if (!key.startsWith("store.") || dot <= "store.".length()) {
                throw new InvalidConfigurationException(file + ": unknown key " + key);
            }
            String value;
            try {
                value = DefaultPropertySubstitutionStrategy.substitute(raw.getProperty(key));
            } catch (NoSuchElementException e) {
                throw new InvalidConfigurationException(file + ": key " + key + " names an undefined property");
            }
            attributes.computeIfAbsent(key.substring("store.".length(), dot), name -> new Properties())
                    .setProperty(key.substring(dot + 1), value);
        }
        Map<String, StoreSettings> stores = new TreeMap<>();
        for (Map.Entry<String, Properties> entry : attributes.entrySet()) {
            stores.put(entry.getKey(), new StoreSettings(file, entry.getKey(), entry.getValue()));
        }
        return Collections.unmodifiableMap(stores);
    }

    public String getConfigDirectory() {
        return configDirectory;
    }

    public ClassLoader getClassLoader() {
        return classLoader;
    }

    /** The keys of a store without their "store.<name>." prefix; null when no store has that name. */
    public Properties getStoreConfiguration(String name) {
        StoreSettings settings = stores.get(name);
        return settings == null ? null : settings.attributes();
    }

    /** Whether a store of that name is configured. */
    public boolean containsBean(String name) {
        return name != null && stores.containsKey(name);
    }

    /** Connects to the store's servers. */
    public synchronized AbstractStore createStore(String name) throws InvalidConfigurationException {
        checkRunning("store " + name);
        StoreSettings settings = name == null ? null : stores.get(name);
        if (settings == null) {
            throw new InvalidConfigurationException(
                    "No distributed store named " + name + " is configured in " + configurationFile);
        }
        RedisStore store = new RedisStore(settings, engine);
        openStores.add(store);
        return store;
    }

    /**
     * The table of that name, with the field types and names in schema order. extra is "" or "extraFields"
     * (rows with extra fields). A table the servers already hold with another schema fails with
     * TableSchemaMismatchException.
     */
    public AbstractTable createTable(AbstractStore store, String name, String[] fieldTypes, String[] fieldNames,
            String extra) throws InvalidConfigurationException {
        synchronized (this) {
            checkRunning("table " + name);
        }
        if (!(store instanceof RedisStore)) {
            throw new IllegalArgumentException("Not a store of this manager");
        }
        return ((RedisStore) store).createTable(name, fieldTypes, fieldNames, extra);
    }

    /** Closes the store's connections and its subscriber. */
    public synchronized void closeStore(AbstractStore store) {
        store.close();
        openStores.remove(store);
    }

    /** Before the engine closes its stores: later createStore and createTable fail until reopenStore. */
    public synchronized void preCloseStore() {
        suspended = true;
    }

    public synchronized void reopenStore() {
        suspended = false;
    }

    /** Closes every open store. */
    public synchronized void shutdown() {
        for (AbstractStore store : openStores) {
            store.close();
        }
        openStores.clear();
        shutdown = true;
    }

    public synchronized boolean isShutdown() {
        return shutdown;
    }

    private void checkRunning(String what) {
        if (shutdown || suspended) {
            throw new AbortDueToShutdownException("Distributed stores are shutting down: cannot create " + what);
        }
    }
}
