"""The Python side of the event-processing server's plug-in interfaces."""
