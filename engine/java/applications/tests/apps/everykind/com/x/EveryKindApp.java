package com.x;

import com.veloq.zivo.Application;
import com.veloq.zivo.Event;
import com.veloq.zivo.EventExpression;
import com.veloq.zivo.MatchListener;
import com.veloq.zivo.PreparedEventExpression;
import com.veloq.zivo.PreparedEventExpressionTemplate;

/**
 * Asks for one agenda item of every kind while it loads, in call order: it listens for ticks of "A" with a listener
 * that alerts on "alerts", routes a tick, emits an alert, makes a prepared template and listens through an instance
 * of it, removes its listeners and destroys itself. It also records what a thread of its own is told when it tries
 * to route. Its archive carries the ticker's event classes and definitions.
 */
public class EveryKindApp extends Application {
    /** The refusal's message seen by the application's own thread. */
    public static String refusedOnOwnThread;

    @Override
    public void onLoad() {
        EventExpression ticks = new EventExpression("com.x.Tick(sym = \"A\")");
        MatchListener alerting = (expression, coassigned, events) -> {
            for (Event e : events) {
                if (e instanceof Tick) new Alert(((Tick) e).sym, ((Tick) e).price).emit("alerts");
            }
        };
        ticks.addMatchListener(alerting);
        new Tick("Z", 1).route();
        new Alert("Z", 1).emit("alerts");
        PreparedEventExpressionTemplate bySymbol = new PreparedEventExpressionTemplate("com.x.Tick(sym = ?)");
        PreparedEventExpression b = bySymbol.getInstance();
        b.setString(0, "B");
        b.addMatchListener(alerting);
        ticks.removeMatchListener(alerting);
        ticks.removeAllMatchListeners();
        Thread own = new Thread(() -> {
            try {
                new Tick("X", 1).route();
            } catch (IllegalStateException e) {
                refusedOnOwnThread = e.getMessage();
            }
        });
        own.start();
        try {
            own.join();
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
        destroy();
    }
}
