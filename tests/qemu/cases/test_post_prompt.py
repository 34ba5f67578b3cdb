#!/usr/bin/env python3
"""The setup prompt of the logo screen on OVMF in French and in Japanese ("PlatformLang"):
drawn whole (the French one is longer than the English one; OVMF's font has no Japanese
glyphs, so the English prompt stands in for it, never nothing), and erased whole when the
board's "SIBoardItemControl" says so, whatever its length."""

import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import harness  # noqa: E402

BOARD_ITEMS_GUID = "0024FD50-3BC1-436C-BDDD-2C92515C1285"
# The English prompt's 49 characters of 8 pixels; the French one has 62.
ENGLISH_WIDTH = 49 * 8


def prompt_span(language, hidden):
    """The leftmost and rightmost lit pixel columns of the prompt's 19 rows (60 pixels above
    the bottom edge) on the logo screen, or None when nothing is lit there."""
    variables = [("PlatformLang", harness.GLOBAL_VARIABLE, 7, language.encode("ascii") + b"\0")]
    if hidden:
        items = bytearray([1] * 29)
        items[7] = 0
        variables.append(("SIBoardItemControl", BOARD_ITEMS_GUID, 7, bytes(items)))
    with tempfile.TemporaryDirectory() as folder, \
            harness.Machine(cfg=["quiet-boot 1", "wait-key"], variables=variables, timeout=120) as vm:
        vm.wait_for("LAUNCHER: press a key to power off")
        width, height, pixel = harness.read_ppm(vm.screendump(os.path.join(folder, "screen.ppm")))
        vm.send_key("ret")
        vm.wait_exit()
    lit = [x for y in range(height - 79, height - 60) for x in range(width) if pixel(x, y)[0] > 100]
    return (min(lit), max(lit)) if lit else None


class PostPrompt(unittest.TestCase):
    def test_french_prompt_drawn_and_hidden_whole(self):
        span = prompt_span("fr-FR", hidden=False)
        self.assertIsNotNone(span)
        self.assertGreater(span[1] - span[0], ENGLISH_WIDTH + 8 * 8, span)
        self.assertIsNone(prompt_span("fr-FR", hidden=True))

    def test_japanese_prompt_drawn_and_hidden_whole(self):
        span = prompt_span("ja-JP", hidden=False)
        self.assertIsNotNone(span, "no prompt at all")
        self.assertGreater(span[1] - span[0], ENGLISH_WIDTH - 4 * 8, span)
        self.assertIsNone(prompt_span("ja-JP", hidden=True))


if __name__ == "__main__":
    unittest.main()
