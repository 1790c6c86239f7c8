#!/usr/bin/env python3
"""Checks that what cannot take the version from the build says the one that
project() in CMakeLists.txt gives (the build hands it on to everything else):

- debian/changelog's newest entry is of that version (the upstream part of
  the Debian version: the four numbers without the zeros that end them, but
  two numbers at least, so 2.9.0.0 is 2.9 and 2.9.1.0 is 2.9.1);
- so is the newest release that the metainfo lists;
- README.md and the user's guides name the program and the Windows files by
  its release, the first two numbers ("ЖУВИ 2.9", zhuvi-2.9-setup.exe), and
  the Debian package by the changelog's version.

Usage: check_version.py SOURCE_DIR VERSION
"""
import os
import re
import sys


def read(root, name, encoding="utf-8"):
    with open(os.path.join(root, name), "rb") as f:
        return f.read().decode(encoding)


def main():
    root, version = sys.argv[1:3]
    numbers = version.split(".")
    if len(numbers) != 4 or not all(n.isdigit() for n in numbers):
        sys.exit(f"VERSION is not four numbers: {version!r}")
    release = ".".join(numbers[:2])
    upstream = numbers[:]
    while len(upstream) > 2 and upstream[-1] == "0":
        upstream.pop()
    upstream = ".".join(upstream)
    faults = []

    changelog = read(root, "debian/changelog")
    entry = re.match(r"zhuvi \(([^)]+)\)", changelog)
    if not entry:
        faults.append("debian/changelog: its first line names no version of zhuvi")
        debian = None
    else:
        debian = entry.group(1)
        said = re.sub(r"-[^-]*$", "", re.sub(r"^\d+:", "", debian))
        if said != upstream:
            faults.append(f"debian/changelog: the newest entry is {debian}, "
                          f"not of version {upstream}")

    metainfo = read(root, "app/org.example.zhuvi.metainfo.xml")
    newest = re.search(r'<release\b[^>]*\bversion="([^"]+)"', metainfo)
    if not newest or newest.group(1) != upstream:
        faults.append("app/org.example.zhuvi.metainfo.xml: the newest release is "
                      f"{newest.group(1) if newest else 'missing'}, not {upstream}")

    documents = [("README.md", "utf-8"), ("docs/readme.txt", "cp1251"),
                 ("docs/readme-uk.txt", "cp1251"), ("docs/readme-en.txt", "cp1251")]
    for name, encoding in documents:
        text = read(root, name, encoding)
        titles = re.findall(r"ЖУВИ (\d+(?:\.\d+)+)", text)
        if not titles:
            faults.append(f"{name}: names no release of ЖУВИ")
        said = set(titles) | set(re.findall(r"zhuvi-(\d+(?:\.\d+)+)-", text))
        for other in sorted(said - {release}):
            faults.append(f"{name}: says {other} where the release is {release}")
        for package in re.findall(r"zhuvi_(\d[^_\s]*)_", text):
            if debian and package != debian:
                faults.append(f"{name}: names the package of {package}, not of {debian}")

    for fault in faults:
        print(fault)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
