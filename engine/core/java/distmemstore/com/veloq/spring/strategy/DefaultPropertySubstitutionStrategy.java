package com.veloq.spring.strategy;

import java.util.Collections;
import java.util.HashMap;
import java.util.Map;

/**
 * Substitutes ${name} placeholders in configuration values. The process-wide override, the engine
 * configuration's properties, wins over system properties; a placeholder neither names is kept as it is.
 */
public final class DefaultPropertySubstitutionStrategy {
    private static volatile Map<String, String> override = Collections.emptyMap();

    private DefaultPropertySubstitutionStrategy() {}

    /** Replaces the override with a copy of properties, keys and values as text. */
    public static void setGlobalConfigurationPropertyOverride(Map<?, ?> properties) {
        Map<String, String> copy = new HashMap<>();
        for (Map.Entry<?, ?> entry : properties.entrySet()) {
            copy.put(String.valueOf(entry.getKey()), String.valueOf(entry.getValue()));
        }
        override = Collections.unmodifiableMap(copy);
    }

    public static Map<String, String> getGlobalConfigurationPropertyOverride() {
        return override;
    }

    public static String substitute(String value) {
        StringBuilder result = new StringBuilder();
        int from = 0;
        while (true) {
            int start = value.indexOf("${", from);
            int end = start < 0 ? -1 : value.indexOf('}', start + 2);
            if (end < 0) {
                return result.append(value, from, value.length()).toString();
            }
            String name = value.substring(start + 2, end);
            String replacement = override.get(name);
            if (replacement == null) {
                replacement = System.getProperty(name);
            }
            result.append(value, from, start).append(replacement != null ? replacement : value.substring(start, end + 1));
            from = end + 1;
        }
    }
}
