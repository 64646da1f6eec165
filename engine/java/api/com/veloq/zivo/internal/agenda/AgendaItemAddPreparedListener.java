package com.veloq.zivo.internal.agenda;

import com.veloq.zivo.PreparedEventExpressionTemplate;

public final class AgendaItemAddPreparedListener extends AgendaItem {
    public PreparedEventExpressionTemplate template;
    public PreparedExpressionParameter[] params;

    public AgendaItemAddPreparedListener(PreparedEventExpressionTemplate template, PreparedExpressionParameter[] params) {
        this.template = template;
        this.params = params;
    }
}
