# A ROZ plug-in in Python: each method marked with EPLAction is callable from
# ROZ under its name, with the ROZ signature given.
from veloq.eplplugin import EPLPluginBase, EPLAction


class TextKit(EPLPluginBase):
    def __init__(self, init):
        super().__init__(init)

    @EPLAction("title", "action<string> returns string")
    def title(self, text):
        return text.title()

    @EPLAction("words", "action<string> returns integer")
    def words(self, text):
        return len(text.split())
