#!/usr/bin/env python3
"""A save that OVMF's own form driver refuses, on OVMF: on the "OVMF Platform Configuration"
tab the preferred-resolution one-of is changed by keys (Enter, Down, Enter); F10's dialog
lists the change and its Ok tries the save, which the platform driver refuses. The setup says
so ("Submit error", notice 20), writes no change log and neither resets nor leaves; Esc and Ok
of "Exit Without Saving" then leave and the road boots its option, so the machine never reset.
The same tab's "Commit Changes and Exit" and "Discard Changes and Exit" rows answer too, and
the same save is refused by the test form driver when asked to ("RefuseRouteConfig"), with
the same checks.
(ExitSave's host test over a refusing configuration access checks every way to save and that
the edit stays pending.)

Why the driver refuses: this OVMF build's platform driver matches a configuration header's
NAME against the name of the UEFI variable it keeps ("PlatformConfig"), not against the store
name its own form set declares ("MainFormState"), so it answers Not Found to every header a
browser builds from that form set. The config_probe app asks the driver straight with our
header under both names: the form's name is refused, the variable's name, with the same GUID
and PATH spelt the same way, is answered; the setup's log names the header it routed, and it
is the one refused."""

import os
import re
import sys
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402
import road  # noqa: E402


# The test form driver's own GUID: "RefuseRouteConfig" under it makes the driver refuse saves.
FORM_DRIVER_GUID = "666F726D-6472-7672-7761-6C6B00000001"


def open_tab(run, title):
    run.wait_for(road.SLOT_0)
    run.keys([1.0, "delete"])
    run.wait_for("setup session 1 first frame", timeout=90)
    run.go_to_tab(title)


def open_platform_tab(run):
    open_tab(run, "OVMF Platform Configuration")


def save_refused(run):
    """Changes the focused one-of to its next option, then F10 and Ok: returns the log from
    the F10 to the refusal notice, after its Ok went back and the setup was left."""
    run.keys([1.0, "ret", 1.0, "down", 0.6, "ret", 1.0])
    start = len(run.serial())
    run.keys(["f10", 2.0, "ret"])
    run.machine.wait_for_after(start, re.compile(r"setup confirm dialog: 20\r?\n"), timeout=20)
    after_save = run.serial()[start:]
    # The notice's Ok goes back; the change is still there to be left.
    run.keys([1.0, "ret", 1.0])
    run.leave_setup()
    return after_save


class RefusedSave(unittest.TestCase):
    def test_the_platform_forms_commit_and_discard_rows_answer(self):
        """Its driver answers these action rows only when told CHANGED. With the resolution
        changed, "Commit Changes and Exit" submits the form, whose store refuses it: "Submit
        error" is shown and the form stays; "Discard Changes and Exit" asks to leave."""
        boot = [road.timeout(5), *road.boot_option(0x2003, "order!"), road.boot_order(0x2003)]
        with road.Road(boot, cfg=["quiet-boot 0"], timeout=150, leave_setup=False) as run:
            open_platform_tab(run)
            run.keys([1.0, "ret", 1.0, "down", 0.6, "ret", 1.0])
            start = len(run.serial())
            run.keys(["down", 0.6, "ret"])
            run.machine.wait_for_after(start, re.compile(r"setup confirm dialog: \d+\r?\n"), timeout=20)
            after_commit = run.serial()[start:]
            run.keys([1.0, "ret", 1.0])
            start = len(run.serial())
            run.keys(["down", 0.6, "ret"])
            run.machine.wait_for_after(start, re.compile(r"setup confirm dialog: \d+\r?\n"), timeout=20)
            after_discard = run.serial()[start:]
            # Its Ok drops the edit and leaves the form for the front page, where Esc leaves.
            run.keys([1.0, "ret", 2.0])
            run.leave_setup()
            result = run.wait_exit()
        self.assertFalse(result.timed_out, result.serial)
        self.assertEqual(result.failures(), [], result.serial)
        self.assertIn("setup save: a variable of page", after_commit)
        self.assertIn("setup confirm dialog: 20", after_commit)
        self.assertIn("setup confirm dialog: 16", after_discard)
        self.assertNotIn("BiosEventLog", result.serial)
        self.assertEqual(result.serial.count("setup session 1 first frame"), 1, "the machine never reset")
        self.assertEqual(run.booted_options(), ["order!"], result.serial)

    def test_a_save_the_platform_driver_refuses_is_reported_and_nothing_resets(self):
        boot = [road.timeout(5), *road.boot_option(0x2003, "order!"), road.boot_order(0x2003)]
        with road.Road(boot, cfg=["quiet-boot 0"], timeout=150, leave_setup=False, apps=["config_probe"]) as run:
            open_platform_tab(run)
            after_save = save_refused(run)
            result = run.wait_exit()
        self.assertFalse(result.timed_out, result.serial)
        self.assertEqual(result.failures(), [], result.serial)
        self.assertRegex(after_save, r"setup change: Change Preferred Resolution for Next Boot \[[^\]]+\]->\[[^\]]+\]")
        self.assertIn("setup save failed: Not Found", after_save)
        self.assertNotIn("BiosEventLog", after_save)
        self.assertEqual(result.serial.count("setup session 1 first frame"), 1, "the machine never reset")
        self.assertEqual(run.booted_options(), ["order!"], result.serial)
        self.check_the_driver_refuses_its_forms_store_name(result.serial, after_save)

    def test_a_save_the_test_form_driver_refuses_is_reported_and_nothing_resets(self):
        """The same save refused by a driver of the test's own, which answers Access Denied
        while asked to: no firmware fault is needed for the refusal."""
        boot = [road.timeout(5), *road.boot_option(0x2003, "order!"), road.boot_order(0x2003),
                ("RefuseRouteConfig", FORM_DRIVER_GUID, 3, b"\x01")]
        files = {"\\formset.hpl": harness.efi_output("tests", "qemu", "apps", "walk_forms.hpl")}
        with road.Road(boot, cfg=["quiet-boot 0"], timeout=150, leave_setup=False, apps=["form_driver"],
                       files=files) as run:
            open_tab(run, "Walk Test Forms")
            after_save = save_refused(run)
            result = run.wait_exit()
        self.assertFalse(result.timed_out, result.serial)
        self.assertEqual(result.failures(), [], result.serial)
        self.assertRegex(after_save, r"setup change: [^\r\n]+ \[[^\]]+\]->\[[^\]]+\]")
        self.assertIn("APP form_driver: refused RouteConfig", after_save)
        self.assertIn("setup save failed: Access Denied", after_save)
        self.assertNotIn("APP form_driver: stored", result.serial)
        self.assertNotIn("BiosEventLog", result.serial)
        self.assertEqual(result.serial.count("setup session 1 first frame"), 1, "the machine never reset")
        self.assertEqual(run.booted_options(), ["order!"], result.serial)

    def check_the_driver_refuses_its_forms_store_name(self, serial, after_save):
        requests = dict(re.findall(r"APP config_probe: (\w+) request (GUID=[0-9a-f]{32}&NAME=[0-9a-f]+&PATH=[0-9a-f]+)"
                                   r"&OFFSET=0&WIDTH=24\r?\n", serial))
        self.assertEqual(sorted(requests), ["MainFormState", "PlatformConfig"], serial)
        name_hex = {name: "".join("%04x" % ord(c) for c in name) for name in requests}
        for name, header in requests.items():
            self.assertIn("&NAME=" + name_hex[name] + "&", header)
        # Only the name differs between the two headers.
        self.assertEqual(requests["MainFormState"].replace(name_hex["MainFormState"], name_hex["PlatformConfig"]),
                         requests["PlatformConfig"])
        self.assertIn("APP config_probe: MainFormState ExtractConfig Not Found", serial)
        self.assertRegex(serial, r"APP config_probe: PlatformConfig ExtractConfig Success: GUID=[0-9a-f]{32}&NAME="
                         + name_hex["PlatformConfig"] + r"&PATH=[0-9a-f]+&OFFSET=0&WIDTH=0*24&VALUE=[0-9a-f]{72}")
        # What the save routed is the form's header, the one the driver refuses.
        self.assertIn("setup config routing: RouteConfig Not Found for " + requests["MainFormState"] + "\n",
                      after_save.replace("\r", ""))


if __name__ == "__main__":
    unittest.main()
