package com.veloq.zavuvivivu;

import java.io.Serializable;
import java.util.Map;
import java.util.concurrent.ConcurrentHashMap;
import org.apache.logging.log4j.Level;
import org.apache.logging.log4j.LogManager;
import org.apache.logging.log4j.core.Appender;
import org.apache.logging.log4j.core.Core;
import org.apache.logging.log4j.core.Filter;
import org.apache.logging.log4j.core.Layout;
import org.apache.logging.log4j.core.LogEvent;
import org.apache.logging.log4j.core.LoggerContext;
import org.apache.logging.log4j.core.appender.AbstractAppender;
import org.apache.logging.log4j.core.config.Configuration;
import org.apache.logging.log4j.core.config.Property;
import org.apache.logging.log4j.core.config.plugins.Plugin;
import org.apache.logging.log4j.core.config.plugins.PluginAttribute;
import org.apache.logging.log4j.core.config.plugins.PluginFactory;

/**
 * A log4j 2 appender that hands every record to the engine's own log, under the record's logger name as the
 * category and the Java thread's name in the place of the thread name. The engine sets the level numbers below and
 * registers {@link #dolog} when it starts; records above the engine's level for their category are dropped here.
 * The engine's level comes from the property "VELOQ_LOG_LEVEL", a category's own from "VELOQ_LOG_LEVEL:" and the
 * category (the longest dotted prefix wins), and later from {@link #setLogLevel}.
 *
 * <p>The class installs itself on the root logger of log4j's configuration when the engine first touches it (while
 * it sets the level numbers, before any Java code logs), so the configuration file need not find it among log4j's
 * plug-ins.
 */
@Plugin(name = "ZavuvivivuLogAppender", category = Core.CATEGORY_NAME, elementType = Appender.ELEMENT_TYPE)
public final class ZavuvivivuLogAppender extends AbstractAppender {
    public static int TRACE = 8;
    public static int DEBUG = 7;
    public static int INFO = 6;
    public static int WARN = 5;
    public static int ERROR = 4;
    public static int CRIT = 2;
    public static int FATAL = 3;
    public static int FORCE = 1;
    public static int OFF = 0;

    private static final String LEVEL_PROPERTY = "VELOQ_LOG_LEVEL";
    private static final String CONTEXT_SELECTOR = "log4j2.contextSelector";
    private static volatile int engineLevel = -1;
    private static final Map<String, Integer> categoryLevels = new ConcurrentHashMap<>();

    static {
        install();
    }

    private static void install() {
        // One logging context for the whole virtual machine: the engine's natives and every application's
        // classes log through the same loggers, whichever class loader or thread they come from.
        if (System.getProperty(CONTEXT_SELECTOR) == null) {
            System.setProperty(CONTEXT_SELECTOR, "org.apache.logging.log4j.core.selector.BasicContextSelector");
        }
        LoggerContext context = (LoggerContext) LogManager.getContext(false);
        Configuration configuration = context.getConfiguration();
        ZavuvivivuLogAppender appender = createAppender("Zavuvivivu");
        appender.start();
        configuration.addAppender(appender);
        configuration.getRootLogger().addAppender(appender, Level.ALL, null);
        configuration.getRootLogger().setLevel(Level.ALL);
        context.updateLoggers();
    }

    private ZavuvivivuLogAppender(String name, Filter filter, Layout<? extends Serializable> layout) {
        super(name, filter, layout, true, Property.EMPTY_ARRAY);
    }

    @PluginFactory
    public static ZavuvivivuLogAppender createAppender(@PluginAttribute("name") String name) {
        return new ZavuvivivuLogAppender(name == null ? "Zavuvivivu" : name, null, null);
    }

    /** The engine's level changed (one of the numbers above); categories keep levels of their own. */
    public static void setLogLevel(int level) {
        engineLevel = level;
    }

    /** The engine's level now, as set by the property or by {@link #setLogLevel}. */
    public static int getLogLevel() {
        if (engineLevel < 0) engineLevel = levelNamed(System.getProperty(LEVEL_PROPERTY), INFO);
        return engineLevel;
    }

    private static native void dolog(String category, int level, String message, String name);

    @Override
    public void append(LogEvent event) {
        int level = engineLevelOf(event.getLevel());
        String category = event.getLoggerName() == null ? "" : event.getLoggerName();
        if (level > thresholdOf(category)) return;
        String message = event.getMessage() == null ? "" : event.getMessage().getFormattedMessage();
        Throwable thrown = event.getThrown();
        if (thrown != null) message = message + ": " + thrown;
        dolog(category, level, message == null ? "null" : message, event.getThreadName());
    }

    private static int thresholdOf(String category) {
        Integer own = categoryLevels.computeIfAbsent(category, ZavuvivivuLogAppender::configuredLevel);
        return own >= 0 ? own : getLogLevel();
    }

    // The level of the longest configured dotted prefix of category, or -1.
    private static int configuredLevel(String category) {
        for (String prefix = category; !prefix.isEmpty(); ) {
            String level = System.getProperty(LEVEL_PROPERTY + ":" + prefix);
            if (level != null) return levelNamed(level, -1);
            int dot = prefix.lastIndexOf('.');
            prefix = dot < 0 ? "" : prefix.substring(0, dot);
        }
        return -1;
    }

    private static int levelNamed(String name, int fallback) {
        if (name == null) return fallback;
        switch (name.trim().toUpperCase()) {
            case "TRACE": return TRACE;
            case "DEBUG": return DEBUG;
            case "INFO": return INFO;
            case "WARN": return WARN;
            case "ERROR": return ERROR;
            case "CRIT": return CRIT;
            case "FATAL": return FATAL;
            case "FORCE": return FORCE;
            case "OFF": return OFF;
            default: return fallback;
        }
    }

    private static int engineLevelOf(Level level) {
        if (level.isLessSpecificThan(Level.TRACE)) return TRACE;
        if (level.isLessSpecificThan(Level.DEBUG)) return DEBUG;
        if (level.isLessSpecificThan(Level.INFO)) return INFO;
        if (level.isLessSpecificThan(Level.WARN)) return WARN;
        if (level.isLessSpecificThan(Level.ERROR)) return ERROR;
        return FATAL;
    }
}
