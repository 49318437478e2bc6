#!/usr/bin/env python3
"""The packages a user downloads: one archive per host version, QuorRender-VERSION-ACnn.zip, from each build as
DIST/ACnn lays it out (the add-on and its html folder beside it), with an INSTALL.txt, and SHA256SUMS beside them.

    python3 scripts/package.py DIST [OUT]    (OUT: DIST unless given)

VERSION is the product version, from resources/version.json (where the add-on's build takes it too). The archives are
reproducible: their entries in name order, each with the same fixed time and attributes, so that two runs over the
same builds give the same bytes.
"""

import hashlib
import json
import os
import re
import sys
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The earliest time a zip entry can carry: the archive says nothing of when it was made.
ENTRY_TIME = (1980, 1, 1, 0, 0, 0)
INSTALL_TEXT = """\
{title}
{rule}

This folder holds the Quor Render add-on for Archicad {host} (each Archicad version from 25 to 29 has a
package of its own):

    {addon}     the add-on
    html\\                   its pages, which must stay in the folder beside the add-on
    INSTALL.txt             this text

Install
-------

1. Quit Archicad {host}.
2. Put this folder, {folder}, where you keep add-ons: for example in the Add-Ons folder of
   your Archicad {host} installation, or in a folder of your own. Keep {addon} and the html folder
   together in it.
3. Start Archicad {host} and open the Add-On Manager (Options > Add-On Manager).
4. Add {addon} from this folder to the list of available add-ons (Add... or Browse...), and make
   sure that Quor Render is ticked, so that it is loaded.
5. The menu commands Render and API Key are now in Archicad's menus. Choose API Key to enter the key of your
   rendering service, then Render to open the render workspace.

Where Quor Render keeps its files
---------------------------------

    %APPDATA%\\QuorRender\\apikey.txt      your API key, protected for your Windows user account
    %APPDATA%\\QuorRender\\archicad.log    the add-on's log (with at most one older generation, archicad.log.1)

When the variable APPDATA is not set, or is 260 characters or longer, that folder is QuorRender in your temporary
folder (%TEMP%\\QuorRender) instead. The builds for all Archicad versions share it. The last captured view is
%TEMP%\\QuorRender_Archicad_CurrentView.png.

Remove
------

1. In the Add-On Manager, take Quor Render off the list of available add-ons, then quit Archicad.
2. Delete this folder.
3. To remove your API key and the log as well, delete the folder %APPDATA%\\QuorRender (or %TEMP%\\QuorRender)
   and the file %TEMP%\\QuorRender_Archicad_CurrentView.png. The builds for other Archicad versions share that key
   and log: deleting the folder removes them for those builds as well.
"""


def product_version():
    with open(os.path.join(ROOT, "resources", "version.json"), encoding="utf-8") as version:
        return json.load(version)["version"]


def install_text(version, host):
    folder = "QuorRender-%s-AC%d" % (version, host)
    addon = "QuorRender_AC%d.apx" % host
    title = "Quor Render %s for Archicad %d" % (version, host)
    text = INSTALL_TEXT.format(title=title, rule="=" * len(title), host=host, folder=folder, addon=addon)
    # For Notepad as much as for any other reader on Windows.
    return text.replace("\n", "\r\n").encode("utf-8")


def entries(build, version, host):
    """(name in the archive, bytes) of one build's package, in name order: everything below one folder."""
    folder = "QuorRender-%s-AC%d" % (version, host)
    found = {folder + "/INSTALL.txt": install_text(version, host)}
    for base, _, files in os.walk(build):
        for name in files:
            path = os.path.join(base, name)
            with open(path, "rb") as file:
                found[folder + "/" + os.path.relpath(path, build).replace(os.sep, "/")] = file.read()
    return sorted(found.items())


def write_archive(path, contents):
    with zipfile.ZipFile(path, "w") as archive:
        for name, data in contents:
            entry = zipfile.ZipInfo(name, ENTRY_TIME)
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.create_system = 0
            entry.external_attr = 0
            archive.writestr(entry, data, compresslevel=9)


def main():
    if len(sys.argv) not in (2, 3):
        raise SystemExit(__doc__.split("\n\n")[1])
    dist = sys.argv[1]
    out = sys.argv[2] if len(sys.argv) == 3 else dist
    version = product_version()
    builds = sorted(name for name in os.listdir(dist) if re.fullmatch(r"AC\d\d", name))
    if not builds:
        raise SystemExit("package.py: no build in %s (ACnn folders, as make lays them out)" % dist)
    os.makedirs(out, exist_ok=True)
    sums = []
    for build in builds:
        host = int(build[2:])
        if not os.path.isfile(os.path.join(dist, build, "QuorRender_AC%d.apx" % host)):
            raise SystemExit("package.py: %s holds no QuorRender_AC%d.apx" % (os.path.join(dist, build), host))
        name = "QuorRender-%s-AC%d.zip" % (version, host)
        write_archive(os.path.join(out, name), entries(os.path.join(dist, build), version, host))
        with open(os.path.join(out, name), "rb") as archive:
            sums.append("%s  %s\n" % (hashlib.sha256(archive.read()).hexdigest(), name))
        print(os.path.join(out, name))
    with open(os.path.join(out, "SHA256SUMS"), "w", encoding="ascii", newline="\n") as file:
        file.writelines(sums)
    print(os.path.join(out, "SHA256SUMS"))


if __name__ == "__main__":
    main()
