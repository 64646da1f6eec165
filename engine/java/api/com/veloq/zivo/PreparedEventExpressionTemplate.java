package com.veloq.zivo;

import com.veloq.zivo.internal.Agenda;
import com.veloq.zivo.internal.agenda.AgendaItemCreatePreparedExpressionTemplate;

/**
 * An embedded event expression with "?" parameters, parsed once by the engine when it is made; its instances bind
 * the parameters with typed setters.
 */
public class PreparedEventExpressionTemplate {
    public String template;

    public PreparedEventExpressionTemplate(String template) {
        this.template = template;
        Agenda.add(new AgendaItemCreatePreparedExpressionTemplate(this), "new PreparedEventExpressionTemplate");
    }

    /** A new instance, every parameter unset. */
    public PreparedEventExpression getInstance() {
        return new PreparedEventExpression(this);
    }
}
