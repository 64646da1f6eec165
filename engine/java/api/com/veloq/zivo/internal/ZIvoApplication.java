package com.veloq.zivo.internal;

import com.veloq.zivo.Event;
import com.veloq.zivo.EventExpression;
import com.veloq.zivo.MatchListener;
import com.veloq.zivo.RemoveListener;
import com.veloq.zivo.internal.agenda.AgendaItem;
import java.io.Serializable;
import java.util.ArrayList;
import java.util.List;

/**
 * The Java half of one application. An application made by {@link ZIvo#createApp} is empty: it defines no event
 * types and asks for nothing.
 */
public class ZIvoApplication {
    private static final AgendaItem[] NOTHING = new AgendaItem[0];
    private final List<Serializable> references = new ArrayList<>();
    private String name = "";

    public String[] loadApp(byte[] jar) {
        return new String[0];
    }

    public AgendaItem[] initApp() {
        return NOTHING;
    }

    public AgendaItem[] match(EventExpression expression, MatchListener listener, String[] coassigned, Event[] events) {
        return NOTHING;
    }

    public AgendaItem[] removed(EventExpression expression, RemoveListener listener) {
        return NOTHING;
    }

    public synchronized int saveReference(Serializable object) {
        references.add(object);
        return references.size() - 1;
    }

    public synchronized Serializable getReference(int handle) {
        return handle >= 0 && handle < references.size() ? references.get(handle) : null;
    }

    public synchronized void clearAllReferences() {
        references.clear();
    }

    public Class<?> getEventClass(String typeName) {
        return null;
    }

    public String getName() {
        return name;
    }

    public ApplicationInfo getApplicationInfo() {
        return new ApplicationInfo();
    }
}
