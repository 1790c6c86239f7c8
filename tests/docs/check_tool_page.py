#!/usr/bin/env python3
"""Checks zhuvi-tool's manual page, as a reader sees it, against what the
program prints now: every command of --help has its section, every usage
line stands in the page as the help gives it, every option and every listed
name (the chat's /fix too) appears there as typed, and every line of every
help appears with its words in their order.

Usage: check_tool_page.py ZHUVI_TOOL PAGE MAN|GROFF [LANGUAGE]

With a language ("ru") the page is checked against the help in that language.
"""
import os
import re
import subprocess
import sys
import tempfile

HEADING = re.compile(r"[^\W\d_a-zа-яёіїєґ][^:.]*:")
USAGE = re.compile(r"[^\s:][^:]*: (zhuvi-tool\b.*)")
LANGUAGE = "C.UTF-8"


def help_of(tool, args, workdir):
    env = dict(os.environ, LC_ALL=LANGUAGE)
    env.pop("LANGUAGE", None)
    done = subprocess.run([tool, *args, "--help"], cwd=workdir, capture_output=True,
                          encoding="utf-8", env=env)
    if done.returncode != 0:
        raise SystemExit(f"{tool} {' '.join(args)} --help: exit {done.returncode}")
    return done.stdout


def formatted(formatter, page_file):
    """The page as plain text, without the line ends' hyphenation."""
    env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80")
    if os.path.basename(formatter).startswith("man"):
        command = [formatter, "-l", page_file]
    else:
        command = [formatter, "-k", "-Tutf8", "-man", "-P-cbou", page_file]
    text = subprocess.run(command, env=env, capture_output=True, encoding="utf-8",
                          check=True).stdout
    text = re.sub("\u2010\n *", "", text)
    return text.replace("\u2212", "-").replace("\u2010", "-")


def words(text):
    return " " + " ".join(re.findall(r"\w+", text.lower())) + " "


def main():
    global LANGUAGE
    tool, page_file, formatter = sys.argv[1:4]
    if len(sys.argv) > 4:
        LANGUAGE = sys.argv[4]
    tool = os.path.abspath(tool)
    with open(page_file, encoding="utf-8") as f:
        source = f.read()
    text = formatted(formatter, page_file)
    lines = {" ".join(line.split()) for line in text.split("\n")}
    page_words = words(text)
    with tempfile.TemporaryDirectory() as workdir:
        top = help_of(tool, [], workdir)
        # The first list of the help: its commands, whatever its heading.
        commands = re.search(r"\n[^\s:][^:\n]*:\n((?:  .*\n)+)", top)
        if not commands:
            raise SystemExit("zhuvi-tool --help lists no commands")
        names = [line.split()[0] for line in commands.group(1).splitlines()
                 if re.match(r"  \S", line)]
        helps = {"": top}
        for name in names:
            if name != "help":
                helps[name] = help_of(tool, [name], workdir)

    faults = []
    for name in names:
        if not re.search(rf"^\.SS {re.escape(name)}$", source, re.MULTILINE):
            faults.append(f"no section for the command {name}")
    for name, help_text in helps.items():
        where = f"zhuvi-tool {name + ' ' if name else ''}--help"
        for line in help_text.split("\n"):
            usage = USAGE.fullmatch(line)
            if usage:
                if " ".join(usage.group(1).split()) not in lines:
                    faults.append(f"{where}: the usage line \"{line}\" is not in the page")
            elif line.strip() and not HEADING.fullmatch(line) \
                    and words(line) not in page_words:
                faults.append(f"{where}: the line \"{line.strip()}\" is not in the page")
        # Options wherever the help shows them, and the names that its lists
        # explain (commands, options, the chat's own commands), as typed.
        names_shown = set(re.findall(r"(?<![\w-])--?[A-Za-z][\w-]*", help_text))
        names_shown.update(w.rstrip(",") for w in re.findall(r"^  (\S+)", help_text, re.MULTILINE))
        names_shown.discard("-")
        for shown in sorted(names_shown):
            if not re.search(r"(?<![\w-])" + re.escape(shown) + r"(?![\w-])", text):
                faults.append(f"{where}: \"{shown}\" is not in the page")
    if faults:
        raise SystemExit(f"{page_file}:\n  " + "\n  ".join(faults))


if __name__ == "__main__":
    main()
