package com.veloq.zivo;

import com.veloq.zivo.internal.Agenda;
import com.veloq.zivo.internal.agenda.AgendaItemDestroyApplication;

/**
 * The base of a Java application's main class, named by its archive's manifest. The engine makes one instance and
 * calls {@link #onLoad()} on its main context; the listeners and events made there are carried out after it returns.
 */
public abstract class Application {
    /** Called once when the engine starts the application. */
    public abstract void onLoad();

    /** Asks the engine to remove this application, its listeners and templates, once the current call returns. */
    public final void destroy() {
        Agenda.add(new AgendaItemDestroyApplication(), "Application.destroy()");
    }
}
