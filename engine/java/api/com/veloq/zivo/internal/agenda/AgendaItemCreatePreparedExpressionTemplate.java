package com.veloq.zivo.internal.agenda;

import com.veloq.zivo.PreparedEventExpressionTemplate;

public final class AgendaItemCreatePreparedExpressionTemplate extends AgendaItem {
    public PreparedEventExpressionTemplate template;

    public AgendaItemCreatePreparedExpressionTemplate(PreparedEventExpressionTemplate template) {
        this.template = template;
    }
}
