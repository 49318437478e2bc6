"""What the host sees of every call into its modules and services: calls made off its user-interface thread,
and faults that a test makes a named host function or service raise."""

import unittest

from hostsim import select
from simtest import GENERAL_ERROR, PALETTE_GUID, SimTest


def report(text, flag=0):
    return {"ev": "report", "flag": flag, "text": text}


class HostCalls(SimTest):
    def setUp(self):
        super().setUp()
        self.started()

    def item(self, index, result=None):
        events, reply = self.sim.command("menu", res=101, index=index)
        self.assertEqual(reply, {"reply": "menu", "result": 1000 + index if result is None else result})
        return events

    def test_calls_from_another_thread_are_reported_with_the_thread(self):
        events = self.item(34)  # a thread of the add-on builds a JS::Value and writes a report
        threads = {event["thread"] for event in select(events, "wrong_thread")}
        self.assertEqual(len(threads), 1, events)
        thread = threads.pop()
        self.assertEqual(events, [
            {"ev": "wrong_thread", "where": "JS::Base::Base", "thread": thread},
            {"ev": "wrong_thread", "where": "JS::Value::Value", "thread": thread},
            {"ev": "wrong_thread", "where": "WriteReport", "thread": thread},
            report("from a thread"),
            {"ev": "wrong_thread", "where": "JS::Value::~Value", "thread": thread},
            {"ev": "wrong_thread", "where": "JS::Base::~Base", "thread": thread},
        ])

    def test_calls_on_the_user_interface_thread_are_not_reported(self):
        events = self.item(20) + self.item(21) + self.item(35)
        events += self.sim.command("call", guid=PALETTE_GUID, object="SimBridge", fn="Echo", arg=1)[0]
        self.assertEqual(select(events, "wrong_thread"), [])

    def test_a_fault_makes_the_named_function_or_service_raise_until_cleared(self):
        self.item(20)
        # (where, the menu item that calls it)
        cases = [("DG::ModelessBase::Show", 21), ("DG::Browser::LoadURL", 25), ("WriteReport", 2),
                 ("QueryCurrentWindow", 35)]
        for where, index in cases:
            with self.subTest(where=where):
                self.assertEqual(self.sim.command("fault", where=where, what="no " + where),
                                 ([], {"reply": "fault"}))
                events, reply = self.sim.command("menu", res=101, index=index)
                self.assertEqual((events, reply), ([{"ev": "escaped", "where": "MenuCommandHandler",
                                                     "what": "no " + where}], {"reply": "menu", "result": None}))
                self.sim.command("fault", where=where, what=None)
                self.assertEqual(self.sim.command("menu", res=101, index=index)[1],
                                 {"reply": "menu", "result": 1000 + index})

    def test_get_temp_path2_is_the_hosts_once_offered_and_its_lookups_are_counted(self):
        self.assertEqual(self.item(11), [report("GetTempPath2W none")])  # as in this Wine's kernel32
        self.assertEqual(self.sim.command("temp_path2", folder="Z:\\elsewhere"),
                         ([], {"reply": "temp_path2", "lookups": 1}))
        self.assertEqual(self.item(11), [report("GetTempPath2W Z:\\elsewhere\\ (13) needs 14")])
        self.assertEqual(self.sim.command("temp_path2", folder=None)[1]["lookups"], 2)
        self.assertEqual(self.item(11), [report("GetTempPath2W none")])
        self.assertEqual(self.sim.command("temp_path2")[1]["lookups"], 3)
        for folder in ("", 5):
            with self.subTest(folder=folder):
                self.assertEqual(self.sim.command("temp_path2", folder=folder, check=False)[1],
                                 {"reply": "temp_path2", "error": "\"folder\" must be a folder's path or null"})

    def test_data_protection_blobs_the_add_on_holds_are_counted(self):
        self.assertEqual(self.item(12), [report("protected 1")])
        self.assertEqual(self.sim.command("stats")[1]["data_protection_blobs"], 1)
        self.item(13)
        self.assertEqual(self.sim.command("stats")[1]["data_protection_blobs"], 0)

    def test_a_null_where_clears_every_fault(self):
        self.sim.command("fault", where="WriteReport", what="a")
        self.sim.command("fault", where="RSGetIndString_ParamAdapter", what="b")
        self.sim.command("fault", where=None, what=None)
        self.assertEqual(self.item(2), [report("menu 101 index 2")])

    def test_a_fault_in_a_host_function_that_a_service_uses_is_a_host_error(self):
        self.sim.command("unload")
        self.sim.command("fault", where="RSGetIndString_ParamAdapter", what="no strings")
        events, _ = self.sim.command("start")  # InitializeAddon reads each menu's item text through the host
        self.assertEqual(select(events, "host_error"),
                         [{"ev": "host_error", "service": "ReadMenuItemText", "what": "no strings"}] * 2)
        self.assertIn(report("menu 100 item 1 result=%d text=" % GENERAL_ERROR), events)

    def test_bad_fault_commands_are_errors(self):
        cases = [({"what": "x"}, "\"where\" must be a host function's name, a service's name or null"),
                 ({"where": "WriteReport"}, "\"what\" must be a string or null"),
                 ({"where": 5, "what": "x"}, "\"where\" must be a host function's name, a service's name or null")]
        for fields, error in cases:
            with self.subTest(**fields):
                self.assertEqual(self.sim.command("fault", check=False, **fields),
                                 ([], {"reply": "fault", "error": error}))


if __name__ == "__main__":
    unittest.main()
