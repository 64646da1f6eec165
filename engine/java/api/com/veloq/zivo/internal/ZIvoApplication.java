package com.veloq.zivo.internal;

import com.veloq.zivo.Application;
import com.veloq.zivo.Event;
import com.veloq.zivo.EventExpression;
import com.veloq.zivo.Location;
import com.veloq.zivo.MatchListener;
import com.veloq.zivo.RemoveListener;
import com.veloq.zivo.internal.agenda.AgendaItem;
import java.io.IOException;
import java.io.InputStream;
import java.io.Serializable;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Field;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.ConcurrentHashMap;
import java.util.jar.Attributes;

/**
 * The Java half of one application. loadApp reads the archive; its manifest's main attributes name the application
 * and what it holds:
 *
 * <pre>
 * ZIvo-Application-Name: Ticker
 * ZIvo-Application-Class: com.x.TickerApp
 * ZIvo-Event-Types: com.x.Tick=com.x.Tick com.x.Alert=com.x.Alert
 * ZIvo-Event-Definitions: com/x/Tick.roz com/x/Alert.roz
 * ZIvo-Plugins: calc=com.x.Calc:A calculator
 * </pre>
 *
 * The event types pair each ROZ full name with its Java class; the definitions are the resources holding each
 * type's ROZ text, in the same order (loadApp returns them as the descriptors); plug-ins are name=class:description,
 * separated by commas. An application made by {@link ZIvo#createApp} and not loaded is empty.
 *
 * <p>The application is the class loader of its archive: the engine loads the archive's plug-in classes through
 * it, so every class it hands out is the archive's own, defined by the loader that {@link #owning} knows. Before
 * loadApp it loads nothing.
 */
public class ZIvoApplication extends ClassLoader {
    private static final AgendaItem[] NOTHING = new AgendaItem[0];
    private static final Map<ClassLoader, ZIvoApplication> BY_LOADER = new ConcurrentHashMap<>();
    private static final Map<String, ZIvoApplication> BY_NAME = new ConcurrentHashMap<>();

    private final List<Serializable> references = new ArrayList<>();
    private final Map<String, Class<?>> eventClasses = new LinkedHashMap<>();
    private final Map<Class<?>, String> eventNames = new ConcurrentHashMap<>();
    private final ApplicationInfo info = new ApplicationInfo();
    private ArchiveClassLoader loader;
    private String mainClass;
    private Application instance;
    private String name = "";

    public ZIvoApplication() {
        super(ZIvoApplication.class.getClassLoader());
    }

    public String[] loadApp(byte[] jar) throws IOException, ClassNotFoundException {
        loader = new ArchiveClassLoader(jar, ZIvoApplication.class.getClassLoader());
        Attributes main = loader.manifest().getMainAttributes();
        name = required(main, "ZIvo-Application-Name");
        mainClass = required(main, "ZIvo-Application-Class");
        requireApplicationClass();
        String[] types = words(main.getValue("ZIvo-Event-Types"));
        String[] definitions = words(main.getValue("ZIvo-Event-Definitions"));
        if (types.length != definitions.length) {
            throw new IOException("The manifest names " + types.length + " event types and " + definitions.length
                    + " definitions");
        }
        String[] descriptors = new String[types.length];
        for (int i = 0; i < types.length; ++i) {
            int equals = types[i].indexOf('=');
            if (equals <= 0) throw new IOException("Malformed event type entry: " + types[i]);
            Class<?> cls = Class.forName(types[i].substring(equals + 1), false, loader);
            eventClasses.put(types[i].substring(0, equals), cls);
            eventNames.put(cls, types[i].substring(0, equals));
            descriptors[i] = loader.text(definitions[i]);
        }
        String plugins = main.getValue("ZIvo-Plugins");
        if (plugins != null) {
            for (String plugin : plugins.split(",")) info.add(plugin.trim());
        }
        BY_LOADER.put(loader, this);
        BY_NAME.put(name, this);
        return descriptors;
    }

    /**
     * The manifest's application class must be one the archive can load, and an application: checked here, before
     * anything of the archive is registered, so that the injection is refused with the reason instead of an
     * application that cannot start. The class is not initialised: its static code runs only when it starts.
     */
    private void requireApplicationClass() throws IOException {
        Class<?> cls;
        try {
            cls = Class.forName(mainClass, false, loader);
        } catch (ClassNotFoundException | LinkageError e) {
            throw new IOException("The archive of application " + name + " holds no class " + mainClass
                    + ", which its manifest names as ZIvo-Application-Class");
        }
        if (!Application.class.isAssignableFrom(cls)) {
            throw new IOException("The class " + mainClass + " of application " + name + " does not extend "
                    + Application.class.getName());
        }
    }

    /** Every class comes from the archive's loader, which asks the framework's loader first. */
    @Override
    protected Class<?> loadClass(String className, boolean resolve) throws ClassNotFoundException {
        if (loader == null) throw new ClassNotFoundException(className + ": no archive is loaded");
        return loader.loadClass(className);
    }

    @Override
    public InputStream getResourceAsStream(String resource) {
        return loader != null ? loader.getResourceAsStream(resource) : null;
    }

    public AgendaItem[] initApp() {
        return Agenda.collect(this, () -> {
            Thread thread = Thread.currentThread();
            ClassLoader previous = thread.getContextClassLoader();
            thread.setContextClassLoader(loader);
            try {
                start();
            } finally {
                thread.setContextClassLoader(previous);
            }
        });
    }

    // Makes the application's object and runs its onLoad; a failure's text is the reason the engine logs when it
    // removes the application.
    private void start() {
        try {
            instance = (Application) Class.forName(mainClass, true, loader).getDeclaredConstructor().newInstance();
        } catch (InvocationTargetException e) {
            throw new IllegalStateException("the constructor of " + mainClass + " threw " + e.getCause(), e);
        } catch (ReflectiveOperationException | LinkageError e) {
            throw new IllegalStateException(mainClass + " cannot be constructed: " + e, e);
        }
        try {
            instance.onLoad();
        } catch (RuntimeException e) {
            throw new IllegalStateException("the onLoad of " + mainClass + " threw " + e, e);
        }
    }

    public AgendaItem[] match(EventExpression expression, MatchListener listener, String[] coassigned, Event[] events) {
        return Agenda.collect(this, () -> listener.match(expression, coassigned, events));
    }

    public AgendaItem[] removed(EventExpression expression, RemoveListener listener) {
        return Agenda.collect(this, () -> listener.removed(expression));
    }

    public synchronized int saveReference(Serializable object) {
        references.add(object);
        return references.size() - 1;
    }

    public synchronized Serializable getReference(int handle) {
        return handle >= 0 && handle < references.size() ? references.get(handle) : null;
    }

    public synchronized void clearAllReferences() {
        references.clear();
    }

    public Class<?> getEventClass(String typeName) {
        return eventClasses.get(typeName);
    }

    public String getName() {
        return name;
    }

    public ApplicationInfo getApplicationInfo() {
        return info;
    }

    /** Forgets the archive: its classes are unloaded once nothing else refers to them. */
    void unload() {
        if (loader != null) BY_LOADER.remove(loader);
        BY_NAME.remove(name, this);
        clearAllReferences();
        instance = null;
    }

    static ZIvoApplication named(String name) {
        return BY_NAME.get(name);
    }

    /** The loaded application whose archive defined cls. */
    public static ZIvoApplication owning(Class<?> cls) {
        ZIvoApplication application = BY_LOADER.get(cls.getClassLoader());
        if (application == null) throw new IllegalStateException(cls.getName() + " belongs to no loaded application");
        return application;
    }

    /** The ROZ text of event: its type's full name and its fields in declaration order. */
    public String eventText(Event event) {
        String type = eventNames.get(event.getClass());
        if (type == null) {
            throw new IllegalArgumentException(event.getClass().getName() + " is not an event type of " + name);
        }
        StringBuilder text = new StringBuilder(type).append('(');
        String separator = "";
        for (Field field : event.getClass().getFields()) {
            if (Modifier.isStatic(field.getModifiers()) || field.getDeclaringClass() == Event.class) continue;
            try {
                text.append(separator);
                appendValue(text, field.get(event));
            } catch (IllegalAccessException e) {
                throw new IllegalStateException(e);
            }
            separator = ",";
        }
        return text.append(')').toString();
    }

    private static void appendValue(StringBuilder text, Object value) {
        if (value instanceof String) {
            text.append('"');
            for (char c : ((String) value).toCharArray()) {
                if (c == '"' || c == '\\') text.append('\\');
                if (c == '\n') {
                    text.append("\\n");
                } else if (c == '\t') {
                    text.append("\\t");
                } else {
                    text.append(c);
                }
            }
            text.append('"');
        } else if (value instanceof Location) {
            Location l = (Location) value;
            text.append("(").append(l.x1).append(',').append(l.y1).append(',').append(l.x2).append(',')
                    .append(l.y2).append(')');
        } else if (value == null) {
            throw new NullPointerException("Null field in an enqueued event");
        } else {
            text.append(value);
        }
    }

    private static String required(Attributes attributes, String key) throws IOException {
        String value = attributes.getValue(key);
        if (value == null || value.trim().isEmpty()) throw new IOException("The manifest has no " + key);
        return value.trim();
    }

    private static String[] words(String value) {
        return value == null || value.trim().isEmpty() ? new String[0] : value.trim().split("\\s+");
    }
}
