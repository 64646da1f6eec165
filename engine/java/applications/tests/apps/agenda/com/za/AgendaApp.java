package com.za;

import com.veloq.zivo.Application;
import com.veloq.zivo.Event;
import com.veloq.zivo.EventExpression;
import com.veloq.zivo.MatchListener;
import com.veloq.zivo.PreparedEventExpressionTemplate;
import com.veloq.zivo.RemoveListener;

/**
 * Carries out one command per com.za.Cmd event it matches, each command asking for the agenda items the engine's
 * tests look at: routing and emitting, the failures that end the application, and listener changes.
 */
public class AgendaApp extends Application {
    private final EventExpression shared = new EventExpression("com.za.Out(text = \"shared\")");
    private final MatchListener first = (e, c, events) -> {};
    private final MatchListener second = (e, c, events) -> {};
    private final SameText left = new SameText("com.za.Out(text = \"same\")");
    private final SameText right = new SameText("com.za.Out(text = \"same\")");

    /** A listener whose removal notice destroys the application. */
    private static final class DestroyOnRemoval implements MatchListener, RemoveListener {
        private final Application application;

        DestroyOnRemoval(Application application) {
            this.application = application;
        }

        @Override
        public void match(EventExpression expression, String[] coassigned, Event[] events) {}

        @Override
        public void removed(EventExpression expression) {
            application.destroy();
        }
    }

    private final DestroyOnRemoval destroying = new DestroyOnRemoval(this);

    private final EventExpression chained = new EventExpression("com.za.Out(text = \"chained\")");
    private final MatchListener later = (e, c, events) -> {};

    /** A listener whose removal notice removes the listener added after it to the same expression. */
    private final class RemovesLater implements MatchListener, RemoveListener {
        @Override
        public void match(EventExpression expression, String[] coassigned, Event[] events) {}

        @Override
        public void removed(EventExpression expression) {
            chained.removeMatchListener(later);
        }
    }
    private final EventExpression doomed = new EventExpression("com.za.Out(text = \"doomed\")");

    @Override
    public void onLoad() {
        new EventExpression("all com.za.Cmd():c").addMatchListener((expression, coassigned, events) -> {
            for (Event e : events) run(((Cmd) e).op);
        });
    }

    private void run(String op) {
        switch (op) {
            case "route" -> new Out("routed", 1).route();
            case "emit" -> new Out("emitted", 2).emit("outs");
            case "nullroute" -> new Out(null, 3).route();
            case "nullemit" -> new Out(null, 4).emit("outs");
            case "stray" -> new Stray().route();
            case "straymit" -> new Stray().emit("outs");
            case "destroy" -> {
                destroy();
                new Out("after", 5).route();
            }
            case "badlistener" -> new EventExpression("com.za.Nope()").addMatchListener(first);
            case "badtemplate" -> new PreparedEventExpressionTemplate("com.za.Nope(text = ?)");
            case "pair" -> {
                shared.addMatchListener(first);
                shared.addMatchListener(second);
            }
            case "unpairfirst" -> shared.removeMatchListener(first);
            case "unpairsecond" -> shared.removeMatchListener(second);
            case "unknownremove" -> shared.removeMatchListener((e, c, events) -> {});
            case "same" -> left.addMatchListener(first);
            case "unsameright" -> right.removeMatchListener(first);
            case "unsameleft" -> left.removeMatchListener(first);
            case "doom" -> doomed.addMatchListener(destroying);
            case "removedestroys" -> {
                doomed.removeMatchListener(destroying);
                new Out("after removal", 6).route();
            }
            case "removealldestroys" -> {
                doomed.removeAllMatchListeners();
                new Out("after removal", 7).route();
            }
            case "chain" -> {
                chained.addMatchListener(new RemovesLater());
                chained.addMatchListener(later);
            }
            case "unchain" -> chained.removeAllMatchListeners();
            default -> throw new IllegalArgumentException("unknown command " + op);
        }
    }
}
