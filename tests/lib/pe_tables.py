"""The import and export tables of a Windows module file, as the cross toolchain's objdump reads them."""

import re
import subprocess

OBJDUMP = "x86_64-w64-mingw32-objdump"
CXXFILT = "x86_64-w64-mingw32-c++filt"

# An import entry: the thunk, the hint (or for an import by ordinal the ordinal), the name or "<none>".
_IMPORT = re.compile(r"^\s*[0-9a-f]+\s+(\d+)\s+(\S+)$")
# A name of the export table: its index into the address table, the name.
_EXPORT_NAME = re.compile(r"^\s*\[\s*\d+\]\s+(\S+)$")
# An entry of the export address table.
_EXPORT_ADDRESS = re.compile(r"^\s*\[\s*\d+\]\s+\+base\[\s*\d+\]\s+[0-9a-f]+\s+Export RVA$")


def _dump(path):
    return subprocess.run([OBJDUMP, "-p", path], check=True, capture_output=True, text=True).stdout


def imports(path):
    """[(module, name)] in the order of the module's import table; an import by ordinal is named "#N"."""
    found, module, listing = [], None, False
    for line in _dump(path).splitlines():
        text = line.strip()
        if text.startswith("DLL Name:"):
            module = text.split(":", 1)[1].strip()
        elif module and text.startswith("vma:"):
            listing = True
        elif listing and not text:
            module, listing = None, False
        elif listing:
            match = _IMPORT.match(line)
            if not match:
                raise ValueError("an import of %s that objdump lists as %r" % (module, line))
            hint_or_ordinal, name = match.groups()
            found.append((module, "#%d" % int(hint_or_ordinal) if name == "<none>" else name))
    return found


def exports(path):
    """(the names the module exports, how many of its exports have no name: by ordinal only)."""
    names, addresses, section = set(), 0, None
    for line in _dump(path).splitlines():
        if line.startswith("Export Address Table --"):
            section = "addresses"
        elif line.startswith("[Ordinal/Name Pointer] Table"):
            section = "names"
        elif not line.strip():
            section = None
        elif section == "addresses" and _EXPORT_ADDRESS.match(line):
            addresses += 1
        elif section == "names" and _EXPORT_NAME.match(line):
            names.add(_EXPORT_NAME.match(line).group(1))
    return names, addresses - len(names)


def demangled(names):
    """{mangled name: its C++ form}; a name that is not mangled stands for itself."""
    ordered = sorted(names)
    text = subprocess.run([CXXFILT], input="\n".join(ordered), check=True, capture_output=True, text=True).stdout
    return dict(zip(ordered, text.splitlines()))
