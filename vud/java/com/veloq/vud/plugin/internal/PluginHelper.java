package com.veloq.vud.plugin.internal;

import java.io.File;
import java.net.MalformedURLException;
import java.net.URL;
import java.net.URLClassLoader;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.concurrent.ConcurrentHashMap;

/**
 * Loads the classes of adapter plug-ins. A plug-in that names its own class
 * path (its jar) gets a class loader over it, whose parent is the system
 * class loader, so that the framework's classes stay shared; one loader
 * serves every plug-in of the same class path. Without a class path the
 * class comes from the system class loader.
 */
public final class PluginHelper {
    private static final Map<String, ClassLoader> LOADERS = new ConcurrentHashMap<>();

    private PluginHelper() {}

    public static Class<?> LoadPlugin(String classPath, String className) throws ClassNotFoundException {
        ClassLoader loader = classPath == null || classPath.isEmpty()
                ? ClassLoader.getSystemClassLoader()
                : LOADERS.computeIfAbsent(classPath, PluginHelper::loaderOf);
        return Class.forName(className, true, loader);
    }

    private static ClassLoader loaderOf(String classPath) {
        List<URL> urls = new ArrayList<>();
        for (String entry : classPath.split(File.pathSeparator)) {
            if (entry.isEmpty()) continue;
            try {
                urls.add(new File(entry).toURI().toURL());
            } catch (MalformedURLException e) {
                throw new IllegalArgumentException("Invalid plug-in class path entry " + entry, e);
            }
        }
        return new URLClassLoader(urls.toArray(new URL[0]), ClassLoader.getSystemClassLoader());
    }
}
