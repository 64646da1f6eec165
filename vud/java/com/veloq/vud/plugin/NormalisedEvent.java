package com.veloq.vud.plugin;

import java.util.ArrayList;
import java.util.List;
import java.util.Map;

/**
 * An event as the semantic mapper sees it: key and value texts in insertion
 * order, a value possibly null; a repeated key replaces the earlier value.
 * The native side builds one from an array of entries and reads it back
 * through getMapEntryArray's two parallel arrays.
 */
public final class NormalisedEvent {
    /**
     * One key and value. The fields are plain objects: the native side also
     * builds timestamp entries of an Integer and a Double with it.
     */
    public static final class MapEntryImpl implements Map.Entry<Object, Object> {
        private final Object key;
        private Object value;

        public MapEntryImpl(String key, String value) {
            this.key = key;
            this.value = value;
        }

        @Override
        public Object getKey() {
            return key;
        }

        @Override
        public Object getValue() {
            return value;
        }

        @Override
        public Object setValue(Object newValue) {
            Object old = value;
            value = newValue;
            return old;
        }
    }

    /** Two parallel arrays of the event's keys and values, in event order. */
    public static final class MapEntryList {
        public final Object[] keys;
        public final Object[] values;

        MapEntryList(Object[] keys, Object[] values) {
            this.keys = keys;
            this.values = values;
        }
    }

    private final List<String> keys = new ArrayList<>();
    private final List<String> values = new ArrayList<>();

    public NormalisedEvent() {}

    public NormalisedEvent(Map.Entry<?, ?>[] entries) {
        if (entries == null) return;
        for (Map.Entry<?, ?> entry : entries) {
            if (entry == null || !(entry.getKey() instanceof String)) continue;
            Object value = entry.getValue();
            put((String) entry.getKey(), value == null ? null : value.toString());
        }
    }

    public synchronized void put(String key, String value) {
        int at = keys.indexOf(key);
        if (at >= 0) {
            values.set(at, value);
        } else {
            keys.add(key);
            values.add(value);
        }
    }

    public synchronized String get(String key) {
        int at = keys.indexOf(key);
        return at >= 0 ? values.get(at) : null;
    }

    public synchronized boolean containsKey(String key) {
        return keys.contains(key);
    }

    public synchronized int size() {
        return keys.size();
    }

    public synchronized MapEntryList getMapEntryArray() {
        return new MapEntryList(keys.toArray(), values.toArray());
    }
}
