"""The add-on's folders in Src/ form a strict order, from the entry callbacks down to the platform helpers: a file
includes headers of its own folder and of the folders below it only, and the host's interface (the headers of
host/sdk/include) only at the host boundary or above it, so that what lies below knows nothing of the host."""

import os
import re
import unittest
from pathlib import Path

SOURCE = Path(os.environ.get("QR_SOURCE", Path(__file__).resolve().parents[2]))

# From the top down; each folder may include the folders after it.
LAYERS = ["Main", "palettes", "relay", "Archicad", "Log", "Windows"]
# The folder at whose level the host's interface may be included, and the ones above it.
HOST_BOUNDARY = "Archicad"

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"/]+)/[^"]*"', re.M)
SOURCE_SUFFIXES = (".cpp", ".hpp", ".h")


def host_interface_folders(source=SOURCE):
    return {entry.name for entry in (source / "host" / "sdk" / "include").iterdir() if entry.is_dir()}


def layer_faults(files, host_folders):
    """What breaks the order among {path below Src: text}: one line per fault."""
    rank = {layer: position for position, layer in enumerate(LAYERS)}
    faults = []
    for path, text in sorted(files.items()):
        own = path.split("/")[0]
        if own not in rank:
            faults.append(f"{path}: the folder {own} has no place in the order")
            continue
        for folder in dict.fromkeys(INCLUDE.findall(text)):
            if folder in rank:
                if rank[folder] < rank[own]:
                    faults.append(f"{path} includes {folder}/, which lies above {own}/")
            elif folder in host_folders:
                if rank[own] > rank[HOST_BOUNDARY]:
                    faults.append(f"{path} includes the host's {folder}/, below the host boundary ({HOST_BOUNDARY}/)")
            else:
                faults.append(f"{path} includes {folder}/, which is neither a folder of Src/ nor the host's")
    return faults


def source_files(source=SOURCE):
    root = source / "Src"
    return {path.relative_to(root).as_posix(): path.read_text(encoding="utf-8")
            for path in root.rglob("*") if path.suffix in SOURCE_SUFFIXES}


class LayerOrder(unittest.TestCase):
    def test_every_folder_of_src_has_its_place_in_the_order(self):
        folders = sorted(entry.name for entry in (SOURCE / "Src").iterdir() if entry.is_dir())
        self.assertEqual(folders, sorted(LAYERS))

    def test_every_file_includes_only_its_own_folder_and_the_folders_below(self):
        self.assertEqual(layer_faults(source_files(), host_interface_folders()), [])

    def test_an_include_upwards_or_of_the_host_below_its_boundary_is_a_fault(self):
        host = {"DG", "GSRoot"}
        cases = [
            ({"Main/A.cpp": '#include "palettes/B.hpp"\n#include "Windows/C.hpp"\n#include "DG/DG.hpp"'}, []),
            ({"palettes/A.hpp": '#include "palettes/B.hpp"\n  # include "relay/C.hpp"'}, []),
            ({"Archicad/A.hpp": '#include "Log/B.hpp"\n#include "GSRoot/UniString.hpp"'}, []),
            ({"Stray.hpp": ""}, ["Stray.hpp: the folder Stray.hpp has no place in the order"]),
            ({"palettes/A.cpp": '#include "Main/AddonModule.hpp"'},
             ["palettes/A.cpp includes Main/, which lies above palettes/"]),
            ({"Log/A.cpp": '#include "Archicad/HostBoundary.hpp"'},
             ["Log/A.cpp includes Archicad/, which lies above Log/"]),
            ({"Windows/A.hpp": '#include "GSRoot/UniString.hpp"'},
             ["Windows/A.hpp includes the host's GSRoot/, below the host boundary (Archicad/)"]),
            ({"relay/A.cpp": '#include "Host/HostServices.hpp"'},
             ["relay/A.cpp includes Host/, which is neither a folder of Src/ nor the host's"]),
        ]
        for files, faults in cases:
            with self.subTest(files=files):
                self.assertEqual(layer_faults(files, host), faults)

    def test_the_host_interface_has_its_folders(self):
        self.assertTrue({"AddOn", "DG", "GSRoot"} <= host_interface_folders(), host_interface_folders())


if __name__ == "__main__":
    unittest.main()
