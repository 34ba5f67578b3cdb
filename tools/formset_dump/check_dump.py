"""Checks formset-dump's JSON: `ovmf` over OVMF's exported form sets
(tests/fixtures/formsets), `vfr` over the VFR test forms with EngineData.Mode set to 2."""
import json
import sys

doc = json.load(sys.stdin)
pages = doc["pages"]
assert pages[0]["index"] == 0, "the root page comes first"
controls = [c for p in pages for c in p["controls"]]
assert all(c["state"] in (0, 1, 3, 4, 5) for c in controls)
for c in controls:
    if c["varstore"] is not None:
        assert c["width"] > 0 and c["offset"] is not None, c

by_id = {c["question_id"]: c for c in controls if c["question_id"]}
if sys.argv[1] == "ovmf":
    titles = [p["title"] for p in pages]
    for title in ("Secure Boot Configuration", "RAM Disk Configuration", "OVMF Platform Configuration",
                  "iSCSI Configuration", "Tls Auth Configuration", "Driver Health Manager"):
        assert title in titles, title
    assert len(pages) == 32, len(pages)
else:
    # Mode (question 0x101) is 2: the SUPPRESS_IF around Count hides it, the DISABLE_IF
    # around Limit holds for the list 1 2, and the GRAY_OUT_IF of the text does not.
    assert by_id[0x101]["value"] == 2
    assert by_id[0x103]["state"] == 1, by_id[0x103]
    assert by_id[0x104]["state"] == 1, by_id[0x104]
    assert by_id[0x103]["defaults"]["standard"] == "2c01" and by_id[0x103]["defaults"]["manufacturing"] == "bc02"
    assert by_id[0x105]["width"] == 4 and by_id[0x105]["defaults"]["standard"] == "04030201"
    assert by_id[0x102]["defaults"]["standard"] == "01" and by_id[0x102]["defaults"]["manufacturing"] == "01"
    # 7 + 5 for the standard store, 50 + 20 for the manufacturing store.
    assert by_id[0x204]["defaults"]["computed"] == {"standard": "0c00", "manufacturing": "4600"}, by_id[0x204]
print(len(pages), "pages", len(controls), "controls")
