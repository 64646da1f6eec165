package com.veloq.zivo.internal;

/** What an application's archive declares: the ROZ plug-ins it carries. */
public final class ApplicationInfo {
    private static final String[] NO_NAMES = new String[0];

    public String[] getPluginNames() {
        return NO_NAMES;
    }

    public String getPluginClassName(String plugin) {
        return null;
    }

    public String getPluginDescription(String plugin) {
        return null;
    }
}
