package com.veloq.zivo.internal.agenda;

import com.veloq.zivo.Event;

public final class AgendaItemEmitEvent extends AgendaItem {
    public Event event;
    public String channel;

    public AgendaItemEmitEvent(Event event, String channel) {
        this.event = event;
        this.channel = channel;
    }
}
