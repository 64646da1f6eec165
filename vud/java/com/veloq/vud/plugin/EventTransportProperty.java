package com.veloq.vud.plugin;

/** One configured property of a transport, in configuration order. */
public final class EventTransportProperty {
    private final String name;
    private final String value;

    public EventTransportProperty(String name, String value) {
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
