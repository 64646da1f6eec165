package com.veloq.zivo.internal;

import java.util.LinkedHashMap;
import java.util.Map;

/** What an application's archive declares: the ROZ plug-ins it carries, in manifest order. */
public final class ApplicationInfo {
    private final Map<String, String[]> plugins = new LinkedHashMap<>();

    /** Records an entry of the form name=class:description (the description may be absent). */
    void add(String entry) {
        int equals = entry.indexOf('=');
        if (equals <= 0) throw new IllegalArgumentException("Malformed plug-in entry: " + entry);
        String rest = entry.substring(equals + 1);
        int colon = rest.indexOf(':');
        String cls = colon < 0 ? rest : rest.substring(0, colon);
        String description = colon < 0 ? null : rest.substring(colon + 1);
        plugins.put(entry.substring(0, equals).trim(), new String[] {cls.trim(), description});
    }

    public String[] getPluginNames() {
        return plugins.keySet().toArray(new String[0]);
    }

    public String getPluginClassName(String plugin) {
        String[] entry = plugins.get(plugin);
        return entry == null ? null : entry[0];
    }

    public String getPluginDescription(String plugin) {
        String[] entry = plugins.get(plugin);
        return entry == null ? null : entry[1];
    }
}
