package com.veloq.zavuvivivu.jms.transport;

import com.veloq.exceptions.InvalidConfigurationException;
import com.veloq.spring.strategy.DefaultPropertySubstitutionStrategy;
import java.io.File;
import java.io.FileInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.StringReader;
import java.util.ArrayList;
import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Properties;

/**
 * The JMS transports of a configuration folder, read from its file "jms.properties":
 *
 * <pre>
 * broker.url=tcp://127.0.0.1:${amqPort}
 * receivers=r1
 * receiver.r1.destination=IN          (a queue; "topic:NAME" for a topic)
 * receiver.r1.channel=c
 * receiver.r1.reliability=BEST_EFFORT (or RELIABLE)
 * senders=s1
 * sender.s1.channels=out,other
 * sender.s1.destination=OUT
 * sender.s1.reliability=BEST_EFFORT
 * sender.s1.url=tcp://127.0.0.1:61617  (a broker of its own; broker.url by default)
 * </pre>
 *
 * A broker URL's jms.closeTimeout, when it has one, is a number of milliseconds (see BrokerConnection); another value
 * refuses the configuration, naming the file, the key and the URL without its options.
 *
 * ${name} in a value is replaced by the engine's property of that name (or a system property). Each receiver and
 * sender becomes one bridge named after it; the bridge's configuration text holds its own entries.
 */
public final class JmsConfiguration {
    public static final String FILE_NAME = "jms.properties";

    /** One receiver or sender. */
    public static final class Endpoint {
        public final String name;
        public final boolean reliable;
        /** The broker this endpoint uses. */
        public final String url;
        /** "destination", "channel" (receivers) or "channels" (senders), one entry a line. */
        public final String configuration;

        Endpoint(String name, boolean reliable, String url, String configuration) {
            this.name = name;
            this.reliable = reliable;
            this.url = url;
            this.configuration = configuration;
        }
    }

    private final String brokerUrl;
    private final Map<String, Endpoint> receivers;
    private final Map<String, Endpoint> senders;

    private JmsConfiguration(String brokerUrl, Map<String, Endpoint> receivers, Map<String, Endpoint> senders) {
        this.brokerUrl = brokerUrl;
        this.receivers = receivers;
        this.senders = senders;
    }

    public static JmsConfiguration load(String directory) throws InvalidConfigurationException {
        File file = new File(directory, FILE_NAME);
        Properties properties = new Properties();
        try (InputStream in = new FileInputStream(file)) {
            properties.load(in);
        } catch (IOException e) {
            throw new InvalidConfigurationException("Cannot read JMS configuration " + file + ": " + e.getMessage(), e);
        }
        String url = requiredUrl(properties, "broker.url", file);
        return new JmsConfiguration(url, endpoints(properties, "receiver", "channel", url, file),
                endpoints(properties, "sender", "channels", url, file));
    }

    public String getBrokerUrl() {
        return brokerUrl;
    }

    public Map<String, Endpoint> getReceivers() {
        return receivers;
    }

    public Map<String, Endpoint> getSenders() {
        return senders;
    }

    /** The entries of a bridge's configuration text. */
    public static Properties parse(String configuration) {
        Properties entries = new Properties();
        try {
            entries.load(new StringReader(configuration == null ? "" : configuration));
        } catch (IOException e) {
            throw new IllegalArgumentException("Unreadable bridge configuration: " + e.getMessage(), e);
        }
        return entries;
    }

    /** The channels of a sender's configuration text, in order; none when it names none. */
    public static String[] channelsOf(String configuration) {
        String list = parse(configuration).getProperty("channels", "");
        List<String> channels = new ArrayList<>();
        for (String channel : list.split(",")) {
            if (!channel.trim().isEmpty()) {
                channels.add(channel.trim());
            }
        }
        return channels.toArray(new String[0]);
    }

    private static Map<String, Endpoint> endpoints(Properties properties, String kind, String channelKey,
            String brokerUrl, File file) throws InvalidConfigurationException {
        Map<String, Endpoint> endpoints = new LinkedHashMap<>();
        String names = properties.getProperty(kind + "s", "");
        for (String raw : names.split(",")) {
            String name = raw.trim();
            if (name.isEmpty()) {
                continue;
            }
            String prefix = kind + "." + name + ".";
            String destination = required(properties, prefix + "destination", file);
            String channel = required(properties, prefix + channelKey, file);
            String reliability = DefaultPropertySubstitutionStrategy.substitute(
                    properties.getProperty(prefix + "reliability", "BEST_EFFORT").trim());
            if (!reliability.equals("BEST_EFFORT") && !reliability.equals("RELIABLE")) {
                throw new InvalidConfigurationException("JMS " + kind + " '" + name + "' in " + file
                        + ": reliability must be BEST_EFFORT or RELIABLE, not '" + reliability + "'");
            }
            Properties entries = new Properties();
            entries.setProperty("destination", destination);
            entries.setProperty(channelKey, channel);
            String url = properties.containsKey(prefix + "url") ? requiredUrl(properties, prefix + "url", file)
                    : brokerUrl;
            endpoints.put(name, new Endpoint(name, reliability.equals("RELIABLE"), url, text(entries)));
        }
        return Collections.unmodifiableMap(endpoints);
    }

    private static String text(Properties entries) {
        StringBuilder out = new StringBuilder();
        for (String key : new java.util.TreeSet<>(entries.stringPropertyNames())) {
            out.append(key).append('=').append(entries.getProperty(key).replace("\\", "\\\\")).append('\n');
        }
        return out.toString();
    }

    // A broker URL whose options the transports read themselves are readable.
    private static String requiredUrl(Properties properties, String key, File file)
            throws InvalidConfigurationException {
        String url = required(properties, key, file);
        try {
            BrokerConnection.closeTimeoutOf(url);
        } catch (IllegalArgumentException e) {
            throw new InvalidConfigurationException("JMS configuration " + file + ": the broker URL "
                    + BrokerConnection.addressOf(url) + " of '" + key + "': " + e.getMessage(), e);
        }
        return url;
    }

    private static String required(Properties properties, String key, File file) throws InvalidConfigurationException {
        String value = properties.getProperty(key);
        if (value == null || value.trim().isEmpty()) {
            throw new InvalidConfigurationException("JMS configuration " + file + " lacks '" + key + "'");
        }
        return DefaultPropertySubstitutionStrategy.substitute(value.trim());
    }
}
