package com.veloq.util;

import java.io.PrintWriter;
import java.io.StringWriter;

/** Texts of exceptions for the engine's log. */
public final class ExceptionUtil {
    private ExceptionUtil() {}

    /** The stack trace of thrown as printStackTrace writes it. */
    public static String stackTraceFromException(Throwable thrown) {
        StringWriter text = new StringWriter();
        try (PrintWriter out = new PrintWriter(text)) {
            thrown.printStackTrace(out);
        }
        return text.toString();
    }
}
