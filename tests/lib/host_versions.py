"""The five host versions as the tests see them: each version's host modules (what its host has and its build
links by name), where each version's build tree keeps its programs, and the browser's page operations."""

import os
import re

MODULES = {
    25: ["DG.dll", "GSRoot.dll", "InputOutput.dll", "ObjectDatabase.dll", "RS.dll"],
    26: ["DG.dll", "GSRoot.dll", "InputOutput.dll", "RS.dll"],
    27: ["DG.dll", "GSRoot.dll", "InputOutput.dll", "JavascriptEngine.dll", "RS.dll"],
    28: ["DG.dll", "GSRoot.dll", "InputOutput.dll", "JavascriptEngine.dll", "RS.dll"],
    29: ["DG.dll", "GSRoot.dll", "InputOutput.dll", "JavascriptEngine.dll", "RS.dll"],
}
ALL_MODULES = set().union(*MODULES.values())

# The browser's page operations, in name order, and one as its C++ name reads: the class, the operation.
PAGE_OPERATIONS = ("ExecuteJS", "LoadHTML", "LoadURL", "RegisterAsynchJSObject")
PAGE_OPERATION = re.compile(r"^DG::(\w+)::(%s)\(" % "|".join(PAGE_OPERATIONS))


def programs(version):
    """The folder of that version's simulator, host modules and add-on: its build tree's bin (the trees are in
    QR_VERSION_TREES, as CTest sets it)."""
    return os.path.join(os.environ["QR_VERSION_TREES"], "AC%d" % version, "bin")
