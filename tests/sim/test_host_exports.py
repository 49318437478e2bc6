"""What each version's stand-in host modules export by name: what that version's interface offers an add-on, and
nothing else. What the host application alone calls is exported by ordinal only; what an add-on reaches only
through virtual calls (the browser's page operations from Archicad 27) is not exported at all."""

import os
import re
import unittest

import host_versions
import pe_tables

# The host application's own entries (GSRoot/HostCalls.hpp, RS/RSHost.hpp, DG/DGHost.hpp): by ordinal only.
ORDINAL_ONLY = {"GSRoot.dll": 5, "RS.dll": 1, "DG.dll": 10}
HOST_SIDE = re.compile(r"^(GSHost::|DGHost::|RS::SetModuleObserver\()|::GetImpl\(")
SCRIPT_CLASS = re.compile(r"^(?:typeinfo for |vtable for )?(JS::\w+|DG::JS\w+)::")


class HostExports(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # {version: {module: ({mangled: demangled} of its names, how many exports have no name)}}
        cls.exports = {}
        for version in host_versions.MODULES:
            folder = host_versions.programs(version)
            cls.exports[version] = {}
            for module in sorted(host_versions.ALL_MODULES):
                path = os.path.join(folder, module)
                if os.path.exists(path):
                    names, unnamed = pe_tables.exports(path)
                    cls.exports[version][module] = (pe_tables.demangled(names), unnamed)

    def named(self, version, pattern):
        """(module, demangled name) of every export by name in that version that the pattern finds."""
        return sorted((module, name) for module, (names, _) in self.exports[version].items()
                      for name in names.values() if pattern.search(name))

    def test_each_version_has_its_own_host_modules(self):
        for version, modules in host_versions.MODULES.items():
            with self.subTest(version=version):
                self.assertEqual(sorted(self.exports[version]), modules)

    def test_the_hosts_own_entries_are_there_by_ordinal_only(self):
        for version in host_versions.MODULES:
            with self.subTest(version=version):
                self.assertEqual(self.named(version, HOST_SIDE), [])
                unnamed = {module: count for module, (_, count) in self.exports[version].items() if count}
                self.assertEqual(unnamed, ORDINAL_ONLY)

    def test_page_operations_have_names_on_the_browsers_base_before_27_and_none_from_27(self):
        for version in host_versions.MODULES:
            with self.subTest(version=version):
                operations = sorted(host_versions.PAGE_OPERATION.match(name).groups()
                                    for _, name in self.named(version, host_versions.PAGE_OPERATION))
                self.assertEqual(operations, [] if version >= 27 else
                                 [("BrowserBase", operation) for operation in host_versions.PAGE_OPERATIONS])
                # From 27 the browser offers its constructor and destructor by name, and nothing of its table.
                browser = {name for _, name in self.named(version, re.compile(r"\bDG::Browser\b"))}
                whole_class = {"typeinfo for DG::Browser", "vtable for DG::Browser"} if version < 27 else set()
                self.assertEqual(browser, {"DG::Browser::Browser(DG::Panel const&, short)", "DG::Browser::~Browser()",
                                           *whole_class})

    def test_script_classes_are_js_classes_of_javascript_engine_from_27_and_dg_classes_before(self):
        for version in host_versions.MODULES:
            with self.subTest(version=version):
                classes = {(module, SCRIPT_CLASS.match(name).group(1))
                           for module, name in self.named(version, SCRIPT_CLASS)}
                module, prefix = ("JavascriptEngine.dll", "JS::") if version >= 27 else ("DG.dll", "DG::JS")
                self.assertEqual(classes, {(module, prefix + name) for name in ("Base", "Value", "Function", "Object")})


if __name__ == "__main__":
    unittest.main()
