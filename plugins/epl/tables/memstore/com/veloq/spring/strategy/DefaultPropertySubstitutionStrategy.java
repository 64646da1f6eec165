package com.veloq.spring.strategy;

import java.util.Collections;
import java.util.HashMap;
import java.util.Map;
import java.util.NoSuchElementException;

/**
 * Substitutes ${name} placeholders in configuration values from the process-wide override, the engine
 * configuration's properties. The override is replaced as a whole, so readers on any thread see one map.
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

    /** value with each ${name} replaced; a name the override lacks fails with NoSuchElementException. */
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
                throw new NoSuchElementException("Undefined property ${" + name + "}");
            }
            result.append(value, from, start).append(replacement);
            from = end + 1;
        }
    }
}
