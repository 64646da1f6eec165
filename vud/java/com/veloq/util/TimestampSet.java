package com.veloq.util;

import java.util.ArrayList;
import java.util.List;
import java.util.Map;

/**
 * The timestamps an event collected on its way through an adapter: pairs of a
 * stamp index (an Integer) and a time in seconds (a Double), in the order in
 * which they were added. The native side reads them back through
 * getMapEntryArray, whose two parallel arrays it walks by position.
 */
public final class TimestampSet {
    /** Two parallel arrays of the set's indices and times, in set order. */
    public static final class MapEntryList {
        public final Object[] indices;
        public final Object[] times;

        MapEntryList(Object[] indices, Object[] times) {
            this.indices = indices;
            this.times = times;
        }
    }

    private final List<Object> indices = new ArrayList<>();
    private final List<Object> times = new ArrayList<>();

    public TimestampSet() {}

    /** A set of the entries' keys (indices) and values (times), in array order. */
    public TimestampSet(Map.Entry<?, ?>[] entries) {
        if (entries == null) return;
        for (Map.Entry<?, ?> entry : entries) {
            if (entry == null) continue;
            indices.add(entry.getKey());
            times.add(entry.getValue());
        }
    }

    public synchronized void addTime(int index, double time) {
        indices.add(index);
        times.add(time);
    }

    public synchronized int size() {
        return indices.size();
    }

    public synchronized MapEntryList getMapEntryArray() {
        return new MapEntryList(indices.toArray(), times.toArray());
    }

    @Override
    public synchronized String toString() {
        StringBuilder text = new StringBuilder("{");
        for (int i = 0; i < indices.size(); ++i) {
            if (i > 0) text.append(", ");
            text.append(indices.get(i)).append('=').append(times.get(i));
        }
        return text.append('}').toString();
    }
}
