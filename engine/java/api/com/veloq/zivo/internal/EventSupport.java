package com.veloq.zivo.internal;

import com.veloq.zivo.Context;
import com.veloq.zivo.Event;
import com.veloq.zivo.Location;
import java.lang.reflect.Field;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.Collections;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;

/** Helpers the engine calls around the Java event objects it builds. */
public final class EventSupport {
    private EventSupport() {}

    /**
     * A text naming the null fields of event, or null when it has none, for the engine's message when it cannot
     * take the event: "field sym of com.x.Tick is null", "fields sym, quote.venue, prices[2] of com.x.Tick are
     * null". A field counts when its value can hold no null on the engine's side (a string, location, context,
     * array, map or event); the events, arrays and maps it holds are searched too, each place named by its path
     * from the event: "inner.sym", "prices[2]", "limits{A}" for the value under the key A and "limits{null}" for a
     * null key. Each object is searched once however often the event refers to it.
     */
    public static String checkNullFields(Event event) {
        if (event == null) return null;
        List<String> nulls = new ArrayList<>();
        findNulls(event, "", nulls, Collections.newSetFromMap(new IdentityHashMap<>()));
        if (nulls.isEmpty()) return null;
        return (nulls.size() == 1 ? "field " : "fields ") + String.join(", ", nulls) + " of " + event.getClass().getName()
                + (nulls.size() == 1 ? " is null" : " are null");
    }

    /** Whether a field of this type reaches the engine as a value that cannot be null. */
    private static boolean neverNull(Class<?> type) {
        return type == String.class || type == Location.class || type == Context.class || type == Map.class
                || type.isArray() || Event.class.isAssignableFrom(type);
    }

    /** Adds to nulls the paths of the null places in value, which is reached by path. */
    private static void findNulls(Object value, String path, List<String> nulls, Set<Object> searched) {
        if (!searched.add(value)) return;
        if (value instanceof Event) {
            for (Class<?> cls = value.getClass(); cls != Event.class && cls != null; cls = cls.getSuperclass()) {
                for (Field field : cls.getDeclaredFields()) {
                    if (Modifier.isStatic(field.getModifiers()) || !neverNull(field.getType())) continue;
                    String place = path.isEmpty() ? field.getName() : path + "." + field.getName();
                    Object member;
                    try {
                        field.setAccessible(true);
                        member = field.get(value);
                    } catch (RuntimeException | IllegalAccessException e) {
                        continue; // a field the engine cannot read either
                    }
                    if (member == null) {
                        nulls.add(place);
                    } else {
                        findNulls(member, place, nulls, searched);
                    }
                }
            }
        } else if (value instanceof Object[]) {
            Object[] items = (Object[]) value;
            for (int i = 0; i < items.length; ++i) {
                if (items[i] == null) {
                    nulls.add(path + "[" + i + "]");
                } else {
                    findNulls(items[i], path + "[" + i + "]", nulls, searched);
                }
            }
        } else if (value instanceof Map) {
            for (Map.Entry<?, ?> entry : ((Map<?, ?>) value).entrySet()) {
                String place = path + "{" + entry.getKey() + "}";
                if (entry.getKey() == null || entry.getValue() == null) {
                    nulls.add(place);
                } else {
                    findNulls(entry.getValue(), place, nulls, searched);
                }
            }
        }
    }

    /** How many Java events the engine is building on each thread, one inside another. */
    private static final ThreadLocal<int[]> constructions = ThreadLocal.withInitial(() -> new int[1]);

    /** The engine starts building a Java event on this thread (inside any it is building already). */
    public static void zavuvivivuEventConstructionStarted() {
        constructions.get()[0]++;
    }

    /** The engine has finished building the innermost Java event it is building on this thread. */
    public static void zavuvivivuEventConstructionFinished() {
        constructions.get()[0]--;
    }

    /**
     * How deep the engine is in building Java events on this thread: 0 when it is building none, 1 inside the
     * outermost, 2 inside an event of one of its fields, and so on. An event class can read it while it is
     * constructed to tell the engine's making from the application's own.
     */
    public static int constructionDepth() {
        return constructions.get()[0];
    }
}
