#!/usr/bin/env python3
"""Checks that a translated manual page documents what the English one does:
the same title, section and version; the same sections, entries and
paragraphs in the same order, each entry under the same tag (a key, a file, a
variable); the same names in the name line; the same marked words (programs,
options, files, paths, the window's own texts, which stay as the window shows
them), options and numbers. Only the prose may differ.

Usage: check_translated_page.py ENGLISH_PAGE TRANSLATED_PAGE
"""
import os
import re
import sys

# The window's own texts as it shows them in each language of a page (the
# Russian ones are the program's original words); a translated page names
# them so, and counts as naming what the English page names.
WINDOW_TEXTS = {
    "ru": {"ПЕРЕЗАПИСЬ": "REWRITE", "Человек": "Human"},
    "uk": {"ПЕРЕЗАПИС": "REWRITE", "Людина": "Human"},
}

STRUCTURE = {".SH", ".SS", ".TP", ".PP", ".IP", ".RS", ".RE", ".br", ".nf", ".fi"}


def arguments(line):
    """A macro's arguments, as roff splits them (double quotes group)."""
    return [a[1:-1] if a.startswith('"') else a
            for a in re.findall(r'"[^"]*"|\S+', line)]


def plain(text):
    """Text without font escapes, with roff's unbreakable spaces as spaces."""
    return re.sub(r"\\f[BIRP]|\\f\[[A-Z]*\]", "", text).replace("\\ ", " ")


class Page:
    def __init__(self, path):
        with open(path, encoding="utf-8") as f:
            self.lines = [line.rstrip("\n") for line in f if not line.startswith('.\\"')]
        self.path = path
        self.title = None
        self.layout = []  # the structural macros, each .TP with its tag
        self.marked = set()  # words set in bold or italics
        self.names = None
        for i, line in enumerate(self.lines):
            macro = line.split(" ", 1)[0]
            if macro == ".TH":
                th = arguments(line)[1:]
                # The title, the section and the version; the date and the
                # manual's name are the language's.
                self.title = (th[0], th[1], th[3] if len(th) > 3 else "")
            if macro in STRUCTURE:
                entry = [macro]
                if macro == ".TP" and i + 1 < len(self.lines):
                    entry.append(plain(self.lines[i + 1]))
                self.layout.append(" ".join(entry))
            args = [plain(a) for a in arguments(line)[1:]]
            if macro in (".B", ".I"):
                self.marked.add(" ".join(args))
            elif macro in (".BR", ".IR"):  # alternating: the odd ones are marked
                self.marked.update(args[0::2])
            elif macro in (".RB", ".RI"):
                self.marked.update(args[1::2])
            elif macro in (".BI", ".IB"):
                self.marked.update(args)
            for span in re.findall(r"\\f[BI](.*?)\\f[RP]", line):
                self.marked.add(plain(span))
            if self.names is None and i > 0 and self.lines[i - 1].startswith(".SH") \
                    and "\\-" in line:
                self.names = line.split(" \\- ", 1)[0]
        text = plain("\n".join(l for l in self.lines if not l.startswith(".TH")))
        self.options = set(re.findall(r"(?<![\w\\-])\\-(?:\\-)?[A-Za-z][\w\\-]*", text))
        # Numbers as a reader sees them: "1 005 027" is one number.
        self.numbers = set(n.replace(" ", "")
                           for n in re.findall(r"(?<![\w.])(?:\d{1,3}(?: \d{3})+(?!\d)|\d+)", text))


def in_english(page, language):
    """The page's marked words and entries with the window's texts in English."""
    words = WINDOW_TEXTS.get(language, {})
    page.marked = {words.get(w, w) for w in page.marked}
    page.layout = [" ".join(words.get(w, w) for w in e.split(" ")) for e in page.layout]


def main():
    english, translated = (Page(path) for path in sys.argv[1:3])
    in_english(translated, os.path.basename(os.path.dirname(os.path.abspath(sys.argv[2]))))
    faults = []

    def compare(what, ours, theirs):
        if ours != theirs:
            faults.append(f"{what}:\n    English:    {ours}\n    translated: {theirs}")

    compare("the title, section and version", english.title, translated.title)
    compare("the names in the name line", english.names, translated.names)
    compare("the number of sections",
            sum(e.startswith(".SH") for e in english.layout),
            sum(e.startswith(".SH") for e in translated.layout))
    if english.layout != translated.layout:
        # Show where the order of sections, entries and paragraphs first parts.
        for n, (ours, theirs) in enumerate(zip(english.layout + [None], translated.layout + [None])):
            if ours != theirs:
                compare(f"the layout at its {n + 1}th macro", ours, theirs)
                break
    compare("the words set in bold or italics, missing", sorted(english.marked - translated.marked), [])
    compare("the words set in bold or italics, added", [], sorted(translated.marked - english.marked))
    compare("the options", sorted(english.options), sorted(translated.options))
    compare("the numbers", sorted(english.numbers), sorted(translated.numbers))
    if faults:
        raise SystemExit(f"{translated.path} differs from {english.path} in\n  " +
                         "\n  ".join(faults))


if __name__ == "__main__":
    main()
