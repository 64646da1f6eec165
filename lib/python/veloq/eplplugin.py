"""Support for ROZ plug-ins written in Python.

A plug-in is a class whose constructor receives the plug-in's configuration
and name, and whose ROZ methods are functions marked with EPLAction:

    from veloq.eplplugin import EPLPluginBase, EPLAction

    class Adder(EPLPluginBase):
        def __init__(self, init):
            super().__init__(init)

        @EPLAction("add", "action<integer, integer> returns integer")
        def add(self, a, b):
            return a + b

The engine builds an instance with one argument, the tuple (configuration
dict, plug-in name), and calls a marked function with the instance and the
ROZ arguments converted to Python. The classes below stand for the ROZ values
that Python has no type for; the engine makes them for arguments and reads
them back from results.
"""

__all__ = ["EPLPluginBase", "EPLAction", "Event", "Location", "Any", "Context", "Channel"]


class EPLPluginBase:
    """Base of plug-in classes: keeps the configuration and the plug-in name.

    Made either from the engine's single argument (config, name) or from the
    two given separately.
    """

    def __init__(self, config, name=None):
        if name is None:
            config, name = config
        self._config = config
        self._name = name

    def getConfig(self):
        return self._config

    def getName(self):
        return self._name


def EPLAction(name, signature):
    """Marks a function as the ROZ method `name` of type `signature`."""

    def mark(function):
        setattr(function, "__veloq_epl_plugin_action", name)
        setattr(function, "__veloq_epl_plugin_sig", signature)
        return function

    return mark


class _Value:
    """Equality and repr from the fields named in _fields."""

    _fields = ()

    def _values(self):
        return tuple(getattr(self, field) for field in self._fields)

    def __eq__(self, other):
        return type(other) is type(self) and other._values() == self._values()

    def __ne__(self, other):
        return not self == other

    def __hash__(self):
        return hash((type(self).__name__,) + tuple(repr(v) for v in self._values()))

    def __repr__(self):
        return "%s(%s)" % (type(self).__name__, ", ".join(repr(v) for v in self._values()))


class Event(_Value):
    """An ROZ event: its type name and a dict of its fields."""

    _fields = ("type", "fields")

    def __init__(self, type, fields):
        self.type = type
        self.fields = fields


class Location(_Value):
    """An ROZ location: the rectangle from (x1, y1) to (x2, y2)."""

    _fields = ("x1", "y1", "x2", "y2")

    def __init__(self, x1, y1, x2, y2):
        self.x1, self.y1, self.x2, self.y2 = x1, y1, x2, y2


class Any(_Value):
    """An ROZ any: the name of the held value's type (None when empty) and the value."""

    _fields = ("type", "value")

    def __init__(self, type, value):
        self.type = type
        self.value = value


class Context(_Value):
    """An ROZ context: its name and id."""

    _fields = ("_name", "_contextId")

    def __init__(self, name, id):
        self._name = name
        self._contextId = id

    def getName(self):
        return self._name

    def getId(self):
        return self._contextId


class Channel(_Value):
    """An ROZ channel: a channel name or a Context (the other is None)."""

    _fields = ("channel", "context")

    def __init__(self, channel, context):
        self.channel = channel
        self.context = context


def __format_traceback(tb):
    """The frames of a traceback as a list of (file, line, function) tuples."""
    frames = []
    while tb is not None:
        code = tb.tb_frame.f_code
        frames.append((code.co_filename, tb.tb_lineno, code.co_name))
        tb = tb.tb_next
    return frames
