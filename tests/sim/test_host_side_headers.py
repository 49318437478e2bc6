"""What the host application alone calls is declared in host/sdk/host-side, which is on the include path of the
host modules, the simulator and the tests that play the host, and not on the add-on's: an add-on file that
includes one of those headers does not compile.

Arguments: the cross compiler, the host-side include folder, then the add-on target's compile flags (its
definitions and include folders)."""

import concurrent.futures
import os
import subprocess
import sys
import tempfile
import unittest

COMPILER, HOST_SIDE_FOLDER = sys.argv[1], sys.argv[2]
ADDON_FLAGS = sys.argv[3:]
del sys.argv[1:]

HOST_SIDE_HEADERS = ["DG/DGHost.hpp", "GSRoot/HostCalls.hpp", "JavascriptEngine/HostScript.hpp", "RS/RSHost.hpp"]


def compiled(source, extra_flags=()):
    """(exit code, standard error) of compiling `source` as one add-on file with the add-on's flags."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "AddOnFile.cpp")
        with open(path, "w", encoding="utf-8") as file:
            file.write(source)
        # The compiler's messages untranslated, as the test reads them.
        run = subprocess.run([COMPILER, "-std=c++20", "-fsyntax-only", *ADDON_FLAGS, *extra_flags, path],
                             capture_output=True, text=True, env={**os.environ, "LC_ALL": "C"})
        return run.returncode, run.stderr


class HostSideHeaders(unittest.TestCase):
    def test_the_host_side_folder_holds_every_header_and_nothing_else(self):
        found = sorted(os.path.relpath(os.path.join(folder, name), HOST_SIDE_FOLDER).replace(os.sep, "/")
                       for folder, _, names in os.walk(HOST_SIDE_FOLDER) for name in names)
        self.assertEqual(found, HOST_SIDE_HEADERS)

    def test_an_add_on_file_that_includes_a_host_side_header_does_not_compile(self):
        with concurrent.futures.ThreadPoolExecutor() as pool:
            results = dict(zip(HOST_SIDE_HEADERS, pool.map(lambda header: compiled('#include "%s"\n' % header),
                                                           HOST_SIDE_HEADERS)))
        for header, (code, errors) in results.items():
            with self.subTest(header=header):
                self.assertNotEqual(code, 0)
                self.assertIn("fatal error: %s: No such file or directory" % header, errors)

    def test_the_same_headers_compile_with_the_host_side_folder(self):
        # What the failures above show is the include path, not flags that break every compile.
        code, errors = compiled("".join('#include "%s"\n' % header for header in HOST_SIDE_HEADERS),
                                ["-I" + HOST_SIDE_FOLDER])
        self.assertEqual((code, errors), (0, ""))


if __name__ == "__main__":
    unittest.main()
