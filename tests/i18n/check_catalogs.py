#!/usr/bin/env python3
"""Checks the message catalogs against the sources, so that nothing a person
is shown slips through untranslated:

- po/zhuvi.pot holds exactly the texts the sources mark (Tr, TrN, N_ and the
  manual page's `_`): otherwise po/update was not run;
- every po/LANG.po translates every one of them, none fuzzy, msgfmt finds no
  fault, and each translation has the same placeholders ({name}) as its text;
- every other text in the sources that reads like words is listed in
  not_messages.txt as one that no person is shown (a file's own contents, a
  font's name, a fault of the program itself).

Usage: check_catalogs.py SOURCE_DIR
"""
import gettext
import os
import re
import subprocess
import sys
import tempfile

# What the programs are built from (testing/ holds test doubles only).
SOURCES = ("src", "tool", "ui", "app")


def cpp_sources(root):
    found = []
    for directory in SOURCES:
        for folder, _, names in os.walk(os.path.join(root, directory)):
            for name in names:
                if name.endswith(".cpp"):
                    found.append(os.path.relpath(os.path.join(folder, name), root))
    return sorted(found)


def xgettext(root, args, output):
    # Its warnings about non-ASCII texts are for other projects: ours are UTF-8.
    done = subprocess.run(["xgettext", "--from-code=UTF-8", "--no-wrap", "--output=" + output]
                          + args, cwd=root, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit("xgettext failed: " + done.stderr)


def entries(po_text):
    """(msgid, msgid_plural or None) of each entry of a .po/.pot, header aside."""
    result = []
    for block in re.split(r"\n\s*\n", po_text):
        lines = [l for l in block.splitlines() if not l.startswith("#")]
        fields, current = {}, None
        for line in lines:
            m = re.match(r'^(msgid|msgid_plural|msgstr(?:\[\d+\])?|msgctxt) "(.*)"$', line)
            if m:
                current = m.group(1)
                fields[current] = m.group(2)
            elif line.startswith('"') and current:
                fields[current] += line[1:-1]
        if "msgid" in fields and fields["msgid"] != "":
            result.append((unescape(fields["msgid"]),
                           unescape(fields["msgid_plural"]) if "msgid_plural" in fields else None))
    return result


def unescape(text):
    """A .po string's C escapes, as the program holds the text."""
    return re.sub(r"\\(.)", lambda m: {"n": "\n", "t": "\t", "r": "\r"}.get(m.group(1),
                                                                              m.group(1)), text)


def placeholders(text):
    return set(re.findall(r"\{[a-z]+\}", text))


def main():
    root = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as work:
        marked = os.path.join(work, "marked.pot")
        xgettext(root, ["--language=C++", "--keyword=", "--keyword=Tr:1", "--keyword=TrN:1,2",
                        "--keyword=N_:1"] + cpp_sources(root), marked)
        xgettext(root, ["--language=Python", "--keyword=", "--keyword=_", "--join-existing",
                        "docs/man/make_tool_page.py"], marked)
        wanted = set(entries(open(marked, encoding="utf-8").read()))
        pot = set(entries(open(os.path.join(root, "po", "zhuvi.pot"), encoding="utf-8").read()))
        for text, _ in sorted(wanted - pot):
            failures.append("po/zhuvi.pot lacks %r: run po/update" % text[:70])
        for text, _ in sorted(pot - wanted):
            failures.append("po/zhuvi.pot holds %r, which no source marks: run po/update" % text[:70])

        catalogs = sorted(n for n in os.listdir(os.path.join(root, "po")) if n.endswith(".po"))
        if not catalogs:
            failures.append("po/ holds no catalog")
        for name in catalogs:
            po = os.path.join(root, "po", name)
            mo = os.path.join(work, name + ".mo")
            checked = subprocess.run(["msgfmt", "--check", "--statistics", "--output-file=" + mo,
                                      po], capture_output=True, text=True)
            if checked.returncode != 0:
                failures.append("%s: msgfmt: %s" % (name, checked.stderr.strip()))
                continue
            if "fuzzy" in checked.stderr or "untranslated" in checked.stderr:
                failures.append("%s: %s" % (name, checked.stderr.strip()))
            with open(mo, "rb") as f:
                catalog = gettext.GNUTranslations(f)
            forms = catalog._catalog  # noqa: the catalog's own table, by text
            for text, plural in sorted(wanted):
                if plural is None:
                    translations = [forms.get(text)]
                else:
                    translations = [v for k, v in forms.items()
                                    if isinstance(k, tuple) and k[0] == text]
                if not translations or any(not t for t in translations):
                    failures.append("%s: %r is not translated" % (name, text[:70]))
                    continue
                expected = placeholders(text) | (placeholders(plural) if plural else set())
                for t in translations:
                    if placeholders(t) != expected:
                        failures.append("%s: %r: the translation %r has the placeholders %s, "
                                        "not %s" % (name, text[:50], t[:50],
                                                    sorted(placeholders(t)), sorted(expected)))

        everything = os.path.join(work, "all.pot")
        xgettext(root, ["--language=C++", "--extract-all"] + cpp_sources(root), everything)
        allowed = set()
        with open(os.path.join(os.path.dirname(__file__), "not_messages.txt"),
                  encoding="utf-8") as f:
            for line in f:
                line = line.rstrip("\n")
                if line and not line.startswith("#"):
                    allowed.add(unescape(line))
        marked_texts = {t for t, _ in wanted} | {p for _, p in wanted if p}
        for text, plural in sorted(entries(open(everything, encoding="utf-8").read())):
            for t in [text] + ([plural] if plural else []):
                if t in marked_texts or t in allowed:
                    continue
                if re.search(r"[A-Za-z]{2,}[,;:]? [A-Za-z]{2,}", t):
                    failures.append("an unmarked text that reads like a message: %r (mark it "
                                    "with Tr, or list it in not_messages.txt)" % t)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
