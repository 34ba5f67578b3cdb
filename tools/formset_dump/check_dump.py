"""Checks formset-dump's JSON over OVMF's exported form sets (tests/fixtures/formsets)."""
import json
import sys

doc = json.load(sys.stdin)
pages = doc["pages"]
assert pages[0]["index"] == 0, "the root page comes first"
titles = [p["title"] for p in pages[1:]]
controls = [c for p in pages for c in p["controls"]]
questions = [c for c in controls if c["question_id"]]
assert len(pages) > 10, len(pages)
assert all(c["state"] in (0, 1, 3, 4, 5) for c in controls)
# Every stored question lies inside a named store.
for c in questions:
    if c["varstore"] is not None:
        assert c["width"] > 0 and c["offset"] is not None, c
print(len(pages), "pages", len(controls), "controls", len(questions), "questions")
print("titles:", ", ".join(t for t in titles if t)[:400])
