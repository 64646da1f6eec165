package com.veloq.zavuvivivu.memstore.internal;

import com.veloq.exceptions.InvalidConfigurationException;
import com.veloq.spring.strategy.DefaultPropertySubstitutionStrategy;
import com.veloq.zavuvivivu.memstore.AbstractStore;
import com.veloq.zavuvivivu.memstore.AbstractTable;
import java.io.File;
import java.io.IOException;
import java.io.Reader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import java.util.Map;
import java.util.Properties;
import java.util.TreeMap;

/**
 * The engine's one manager of distributed stores. Each "<store>.properties" file of the configuration
 * directory configures the store of that name; ${name} placeholders in its values are substituted.
 * All methods may be called from any engine thread.
 */
public final class DistMemStoreConfigManager {
    private static final String SUFFIX = ".properties";

    private final String configDirectory;
    private final ClassLoader classLoader;
    private final Map<String, Properties> stores;
    private final List<AbstractStore> openStores = new ArrayList<>();
    private boolean suspended;
    private boolean shutdown;

    private DistMemStoreConfigManager(String configDirectory, ClassLoader classLoader, Map<String, Properties> stores) {
        this.configDirectory = configDirectory;
        this.classLoader = classLoader;
        this.stores = stores;
    }

    /** Reads the store configurations of configDirectory; classLoader loads the stores' further classes. */
    public static DistMemStoreConfigManager createStoreManager(String configDirectory, ClassLoader classLoader)
            throws InvalidConfigurationException {
        File directory = new File(configDirectory);
        File[] files = directory.listFiles((dir, name) -> name.endsWith(SUFFIX));
        if (files == null) {
            throw new InvalidConfigurationException(
                    "Distributed store configuration directory " + configDirectory + " cannot be read");
        }
        Arrays.sort(files);
        Map<String, Properties> stores = new TreeMap<>();
        for (File file : files) {
            String name = file.getName().substring(0, file.getName().length() - SUFFIX.length());
            stores.put(name, read(file));
        }
        return new DistMemStoreConfigManager(configDirectory, classLoader, Collections.unmodifiableMap(stores));
    }

    private static Properties read(File file) throws InvalidConfigurationException {
        Properties raw = new Properties();
        try (Reader reader = Files.newBufferedReader(file.toPath(), StandardCharsets.UTF_8)) {
            raw.load(reader);
        } catch (IOException e) {
            throw new InvalidConfigurationException("Cannot read distributed store configuration " + file, e);
        }
        Properties substituted = new Properties();
        for (String key : raw.stringPropertyNames()) {
            substituted.setProperty(key, DefaultPropertySubstitutionStrategy.substitute(raw.getProperty(key)));
        }
        return substituted;
    }

    public String getConfigDirectory() {
        return configDirectory;
    }

    public ClassLoader getClassLoader() {
        return classLoader;
    }

    /** The configuration of a store; null when none is configured under that name. */
    public Properties getStoreConfiguration(String name) {
        Properties configuration = stores.get(name);
        return configuration == null ? null : (Properties) configuration.clone();
    }

    public boolean containsBean(String name) {
        return stores.containsKey(name);
    }

    public synchronized AbstractStore createStore(String name) {
        checkRunning();
        if (!stores.containsKey(name)) {
            throw new IllegalArgumentException("No distributed store named " + name + " is configured in "
                    + configDirectory);
        }
        AbstractStore store = new MemoryStore(name);
        openStores.add(store);
        return store;
    }

    public synchronized AbstractTable createTable(AbstractStore store, String name, String[] fieldNames,
            String[] fieldTypes, String configuration) {
        checkRunning();
        if (!store.isOpen()) {
            throw new IllegalStateException("Store " + store.getName() + " is closed");
        }
        return new MemoryTable(store, name, fieldNames, fieldTypes);
    }

    public synchronized void closeStore(AbstractStore store) {
        store.close();
        openStores.remove(store);
    }

    /** Before the engine closes its stores: no new stores or tables until reopenStore. */
    public synchronized void preCloseStore() {
        suspended = true;
    }

    public synchronized void reopenStore() {
        suspended = false;
    }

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

    private void checkRunning() {
        if (shutdown) {
            throw new IllegalStateException("The distributed store manager has been shut down");
        }
        if (suspended) {
            throw new IllegalStateException("The distributed stores are being closed");
        }
    }

    private static final class MemoryStore extends AbstractStore {
        MemoryStore(String name) {
            super(name);
        }
    }

    private static final class MemoryTable extends AbstractTable {
        MemoryTable(AbstractStore store, String name, String[] fieldNames, String[] fieldTypes) {
            super(store, name, fieldNames, fieldTypes);
        }
    }
}
