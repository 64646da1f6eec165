package com.veloq.zivo;

/** An embedded event expression with "?" parameters, prepared once. */
public class PreparedEventExpressionTemplate {
    public String template;

    public PreparedEventExpressionTemplate(String template) {
        this.template = template;
    }
}
