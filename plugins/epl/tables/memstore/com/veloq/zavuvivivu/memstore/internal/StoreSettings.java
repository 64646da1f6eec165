package com.veloq.zavuvivivu.memstore.internal;

import com.veloq.exceptions.InvalidConfigurationException;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Properties;
import java.util.Set;

/**
 * The settings of one distributed store, read from the "store.<name>." keys of the configuration file. Every
 * failure names the file and the key, never a value, so that no secret reaches a log.
 */
public final class StoreSettings {
    static final Set<String> KEYS =
            Set.of("nodes", "passwordFile", "keyPrefix", "buckets", "timeoutMillis", "maxReplyBytes", "tls");

    public final String name;
    public final List<String> nodes;
    /** Null when the servers ask for no password. */
    public final Path passwordFile;
    public final String keyPrefix;
    public final int buckets;
    public final int timeoutMillis;
    public final int maxReplyBytes;
    public final boolean tls;
    private final Properties attributes;

    /** attributes: the store's keys without "store.<name>.", their values already substituted. */
    StoreSettings(Path file, String name, Properties attributes) throws InvalidConfigurationException {
        this.name = name;
        this.attributes = attributes;
        String prefix = "store." + name + ".";
        for (String attribute : attributes.stringPropertyNames()) {
            if (!KEYS.contains(attribute)) {
                throw new InvalidConfigurationException(file + ": unknown key " + prefix + attribute);
            }
        }
        String nodeList = attributes.getProperty("nodes");
        if (nodeList == null) {
            throw new InvalidConfigurationException(file + ": key " + prefix + "nodes is missing");
        }
        List<String> parsed = new ArrayList<>();
        for (String node : nodeList.split(",", -1)) {
            String trimmed = node.trim();
            int colon = trimmed.lastIndexOf(':');
            if (colon <= 0 || parseInt(trimmed.substring(colon + 1), 1, 65535) == null) {
                throw new InvalidConfigurationException(
                        file + ": key " + prefix + "nodes must be a comma-separated list of host:port");
            }
            parsed.add(trimmed);
        }
        nodes = Collections.unmodifiableList(parsed);
        String password = attributes.getProperty("passwordFile");
        if (password != null && password.isEmpty()) {
            throw new InvalidConfigurationException(file + ": key " + prefix + "passwordFile must name a file");
        }
        passwordFile = password == null ? null : file.getParent().resolve(password);
        keyPrefix = attributes.getProperty("keyPrefix", "vq:" + name + ":");
        if (keyPrefix.indexOf('{') >= 0 || keyPrefix.indexOf('}') >= 0) {
            throw new InvalidConfigurationException(file + ": key " + prefix + "keyPrefix must not contain braces");
        }
        buckets = number(file, prefix, "buckets", 16, 1, 1024);
        timeoutMillis = number(file, prefix, "timeoutMillis", 2000, 1, 3_600_000);
        maxReplyBytes = number(file, prefix, "maxReplyBytes", 64 << 20, 1024, Integer.MAX_VALUE);
        String tlsText = attributes.getProperty("tls", "false");
        if (!tlsText.equals("true") && !tlsText.equals("false")) {
            throw new InvalidConfigurationException(file + ": key " + prefix + "tls must be true or false");
        }
        tls = tlsText.equals("true");
    }

    /** The store's keys without their "store.<name>." prefix, as substituted. */
    public Properties attributes() {
        return (Properties) attributes.clone();
    }

    private int number(Path file, String prefix, String key, int fallback, int low, int high)
            throws InvalidConfigurationException {
        String text = attributes.getProperty(key);
        if (text == null) {
            return fallback;
        }
        Integer value = parseInt(text, low, high);
        if (value == null) {
            throw new InvalidConfigurationException(
                    file + ": key " + prefix + key + " must be a whole number from " + low + " to " + high);
        }
        return value;
    }

    private static Integer parseInt(String text, int low, int high) {
        try {
            long value = Long.parseLong(text.trim());
            return value < low || value > high ? null : (int) value;
        } catch (NumberFormatException e) {
            return null;
        }
    }
}
