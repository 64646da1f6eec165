package com.veloq.zivo.internal;

import com.veloq.zivo.internal.agenda.AgendaItem;
import java.util.ArrayList;
import java.util.List;

/**
 * The agenda of the entry point ("initApp", "match" or "removed") that the engine is running on the calling thread:
 * what the application asks for while it runs becomes its items, in call order. Threads the application started
 * have none, so they cannot change listeners, route or emit.
 */
public final class Agenda {
    private static final ThreadLocal<Agenda> CURRENT = new ThreadLocal<>();
    private static final AgendaItem[] NOTHING = new AgendaItem[0];

    private final ZIvoApplication application;
    private final List<AgendaItem> items = new ArrayList<>();

    private Agenda(ZIvoApplication application) {
        this.application = application;
    }

    /** The body run for application, and the items it asked for. */
    static AgendaItem[] collect(ZIvoApplication application, Runnable body) {
        Agenda previous = CURRENT.get();
        Agenda agenda = new Agenda(application);
        CURRENT.set(agenda);
        try {
            body.run();
        } finally {
            CURRENT.set(previous);
        }
        return agenda.items.isEmpty() ? NOTHING : agenda.items.toArray(NOTHING);
    }

    /** Adds item to the running entry point's agenda; what names the request in the refusal. */
    public static void add(AgendaItem item, String what) {
        current(what).items.add(item);
    }

    /** The application the engine runs on this thread; what names the request refused on other threads. */
    public static ZIvoApplication application(String what) {
        return current(what).application;
    }

    private static Agenda current(String what) {
        Agenda agenda = CURRENT.get();
        if (agenda == null) {
            throw new IllegalStateException(
                    what + " is allowed only while the engine runs the application (onLoad, match or removed)");
        }
        return agenda;
    }
}
