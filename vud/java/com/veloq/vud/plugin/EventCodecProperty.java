package com.veloq.vud.plugin;

/** One configured property of a codec, in configuration order. */
public final class EventCodecProperty {
    private final String name;
    private final String value;

    public EventCodecProperty(String name, String value) {
        this.name = name;
        this.value = value;
    }

    public String getName() {
        return name;
    }

    public String getValue() {
        return value;
    }
}
