#!/usr/bin/env python3
"""Checks a translation of the user's guide against the Russian guide.

Both are Windows-1251 text with CR LF line breaks, as the program's own
files: every byte decodes from Windows-1251 and the text is not UTF-8 by
mistake. The translation keeps the guide's shape: the same headings, each
underlined to its length with the same sign, and as many paragraphs. It
quotes the window's texts exactly as the window shows them («ПЕРЕЗАПИСЬ»,
«ИДЕТ  ПЕРЕЗАПИСЬ!» with its two spaces), and names the same keys, files,
commands, options and numbers.

Usage: check_guide_translation.py RUSSIAN_GUIDE TRANSLATED_GUIDE
"""
import re
import sys


def read(path, faults):
    with open(path, "rb") as f:
        data = f.read()
    where = path
    try:
        data.decode("utf-8")
        if any(b >= 0x80 for b in data):
            faults.append(f"{where}: is UTF-8, not Windows-1251")
    except UnicodeDecodeError:
        pass
    try:
        text = data.decode("cp1251")
    except UnicodeDecodeError as e:
        faults.append(f"{where}: byte {e.start} (0x{data[e.start]:02X}) is no Windows-1251 character")
        text = data.decode("cp1251", errors="replace")
    if not text.endswith("\r\n"):
        faults.append(f"{where}: the last line has no CR LF")
    for n, line in enumerate(text.split("\r\n"), 1):
        if "\n" in line or "\r" in line:
            faults.append(f"{where}:{n}: a line break that is not CR LF")
        control = re.search(r"[\x00-\x1f\x7f]", line.replace("\n", "").replace("\r", ""))
        if control:
            faults.append(f"{where}:{n}: control character 0x{ord(control.group()):02X}")
    return text.replace("\r\n", "\n").split("\n")


def headings(lines):
    """Each heading with the sign of its underline, and underlines that do not fit."""
    found, misfits = [], []
    for n in range(1, len(lines)):
        if lines[n] and lines[n - 1] and set(lines[n]) <= set("=-") and len(set(lines[n])) == 1:
            found.append((lines[n][0], lines[n - 1]))
            if len(lines[n]) != len(lines[n - 1]):
                misfits.append(f"line {n + 1}: \"{lines[n - 1]}\" ({len(lines[n - 1])} "
                               f"characters) is underlined with {len(lines[n])}")
    return found, misfits


def paragraphs(lines):
    return len([block for block in re.split(r"\n\s*\n", "\n".join(lines)) if block.strip()])


def quotations(lines):
    return sorted(re.findall(r"«[^»]*»", "\n".join(lines)))


def names(lines):
    """The words in Latin letters and the numbers: keys, files, commands, options."""
    return sorted({w.rstrip(".") for w in re.findall(r"[-~/.\w]*[A-Za-z0-9][-~/.\w]*",
                                                     "\n".join(lines), re.ASCII)})


def main():
    russian_path, translated_path = sys.argv[1:3]
    faults = []
    russian = read(russian_path, faults)
    translated = read(translated_path, faults)

    def compare(what, ours, theirs):
        if ours != theirs:
            faults.append(f"{what}:\n    Russian:    {ours}\n    translated: {theirs}")

    russian_headings, misfits = headings(russian)
    translated_headings, translated_misfits = headings(translated)
    faults.extend(f"{russian_path}: {m}" for m in misfits)
    faults.extend(f"{translated_path}: {m}" for m in translated_misfits)
    compare("the number of headings", len(russian_headings), len(translated_headings))
    compare("the headings' underlines", [sign for sign, _ in russian_headings],
            [sign for sign, _ in translated_headings])
    compare("the number of paragraphs", paragraphs(russian), paragraphs(translated))
    compare("the quoted texts", quotations(russian), quotations(translated))
    ours, theirs = names(russian), names(translated)
    compare("the names and numbers, missing", [w for w in ours if w not in theirs], [])
    compare("the names and numbers, added", [], [w for w in theirs if w not in ours])
    if faults:
        raise SystemExit(f"{translated_path} as a translation of {russian_path}:\n  " +
                         "\n  ".join(faults))


if __name__ == "__main__":
    main()
