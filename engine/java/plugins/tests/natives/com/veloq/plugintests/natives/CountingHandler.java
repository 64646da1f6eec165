package com.veloq.plugintests.natives;

import com.veloq.epl.plugin.EventHandler;
import com.veloq.epl.plugin.annotation.NoBlock;

/** Counts the events it is handed and the characters of their texts and channels. */
@NoBlock
public class CountingHandler implements EventHandler {
    public long events;
    public long characters;

    @Override
    public void handleEvent(String event, String channel) {
        ++events;
        characters += event.length() + channel.length();
    }
}
