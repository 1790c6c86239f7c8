#!/usr/bin/env python3
"""Writes the manual page of zhuvi-tool from what the program prints for
--help and for each command's --help, so that the page and the help cannot
say different things.

Usage: make_tool_page.py ZHUVI_TOOL VERSION OUTPUT [LANGUAGE CATALOG]

With a language ("ru") the help is the tool's in that language, and the
page's own words come from the compiled catalog (zhuvi.mo) of the programs.

The help is plain text in a few shapes, and each becomes its roff form:
paragraphs; "Name:" headings over lists; list items, a tag and its
description two or more blanks apart, continued on lines indented deeper;
"- " bullets. Any other indented line is kept as it stands, unfilled, so
that a new shape in the help still reaches the page whole.
"""
import gettext
import os
import re
import subprocess
import sys
import tempfile

# The page's own words, in the page's language; English until main() reads a
# catalog.
_ = str
LANGUAGE = "C.UTF-8"

PLACEHOLDER = re.compile(r"[A-Z][A-Z0-9_]*")
ITEM = r"  (\S.*?) {2,}(\S.*)"
ITEM_BULLET = r"  - (\S.*)"
TAG_TOKEN = re.compile(r"\.\.\.|[\[\]|,]|\s+|(?:(?!\.\.\.)[^\s\[\]|,])+")


def run_help(tool, args, workdir):
    # A directory of its own: whatever the tool does, the build tree gets no
    # data files from it.
    env = dict(os.environ, LC_ALL=LANGUAGE)
    env.pop("LANGUAGE", None)
    done = subprocess.run([tool, *args, "--help"], cwd=workdir, capture_output=True,
                          encoding="utf-8", env=env)
    if done.returncode != 0 or not done.stdout.strip():
        raise SystemExit(f"{tool} {' '.join(args)} --help failed ({done.returncode}): "
                         f"{done.stderr.strip()}")
    return done.stdout


def escape(line):
    line = line.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + line if line.startswith((".", "'")) else line


def format_tag(tag):
    """Literal words bold, placeholders (FILE, TEXT) italic, brackets roman."""
    out = []
    for token in TAG_TOKEN.findall(tag):
        if token.isspace() or token in ("[", "]", "|", ",", "..."):
            out.append(escape(token))
        elif PLACEHOLDER.fullmatch(token):
            out.append(f"\\fI{escape(token)}\\fR")
        else:
            out.append(f"\\fB{escape(token)}\\fR")
    return "".join(out)


def parse(text):
    """The usage line and the blocks: (kind, content), kind one of para,
    heading, items (a list of [tag, lines]), bullets (a list of lines lists),
    pre (lines)."""
    lines = text.rstrip("\n").split("\n")
    usage = None
    # "Usage: zhuvi-tool ...", in whatever language.
    first = re.fullmatch(r"[^\s:][^:]*: (zhuvi-tool\b.*)", lines[0]) if lines else None
    if first:
        lines.pop(0)
        usage = first.group(1)
    blocks = []
    current = None
    for i, line in enumerate(lines):
        if not line.strip():
            current = None
            continue
        bullet = re.fullmatch(ITEM_BULLET, line)
        item = re.fullmatch(ITEM, line)
        if bullet:
            if current is None or current[0] != "bullets":
                current = ("bullets", [])
                blocks.append(current)
            current[1].append([bullet.group(1)])
        elif item:
            if current is None or current[0] != "items":
                current = ("items", [])
                blocks.append(current)
            current[1].append([item.group(1), [item.group(2)]])
        elif line.startswith("   ") and current is not None and current[0] == "items":
            current[1][-1][1].append(line.strip())
        elif line.startswith("   ") and current is not None and current[0] == "bullets":
            current[1][-1].append(line.strip())
        elif line.startswith(" "):
            if current is None or current[0] != "pre":
                current = ("pre", [])
                blocks.append(current)
            current[1].append(line)
        elif (current is None and re.fullmatch(r"[^\W\d_a-zа-яёіїєґ][^:.]*:", line)
              and i + 1 < len(lines)
              and re.fullmatch(ITEM, lines[i + 1])):
            blocks.append(("heading", line[:-1]))
        else:
            if current is None or current[0] != "para":
                current = ("para", [])
                blocks.append(current)
            current[1].append(line)
    return usage, blocks


def render(blocks):
    out = []
    for kind, content in blocks:
        if kind == "para":
            out += [".PP"] + [escape(l) for l in content]
        elif kind == "items":
            for tag, lines in content:
                out += [".TP", format_tag(tag)] + [escape(l) for l in lines]
        elif kind == "bullets":
            for lines in content:
                out += [".IP \\(bu 2"] + [escape(l) for l in lines]
        elif kind == "pre":
            out += [".PP", ".nf"] + [escape(l) for l in content] + [".fi"]
        elif kind == "heading":
            out += [".PP", f"\\fB{escape(content)}\\fR"]
    return out


def list_under(blocks, nth, take):
    """The items under the help's nth list heading (the commands are the
    first, the options the second); taken out of blocks when take is true."""
    headings = [i for i, (kind, _content) in enumerate(blocks)
                if kind == "heading" and i + 1 < len(blocks) and blocks[i + 1][0] == "items"]
    if nth >= len(headings):
        raise SystemExit(f"the help has no list number {nth + 1}")
    i = headings[nth]
    items = blocks[i + 1][1]
    if take:
        del blocks[i:i + 2]
    return items


def take_last_paragraph(blocks):
    """The help's last paragraph, "Exit status: ...": its heading and its
    lines without it, taken out of blocks; None when it has no heading."""
    for i in range(len(blocks) - 1, -1, -1):
        kind, content = blocks[i]
        if kind == "para":
            heading = re.match(r"([^:]+):\s*", content[0])
            if not heading:
                return None
            del blocks[i]
            content[0] = content[0][heading.end():]
            return heading.group(1), content
    return None


def main():
    global _, LANGUAGE
    if len(sys.argv) not in (4, 6):
        raise SystemExit(__doc__)
    tool, version, output = sys.argv[1:4]
    if len(sys.argv) == 6:
        LANGUAGE = sys.argv[4]
        with open(sys.argv[5], "rb") as f:
            _ = gettext.GNUTranslations(f).gettext
    tool = os.path.abspath(tool)
    with tempfile.TemporaryDirectory() as workdir:
        usage, blocks = parse(run_help(tool, [], workdir))
        # The list of commands stays in DESCRIPTION as the overview that --help
        # gives; each command's own help follows under COMMANDS.
        commands = list_under(blocks, 0, take=False)
        options = list_under(blocks, 1, take=True)
        exit_status = take_last_paragraph(blocks)
        sections = []
        for tag, summary in commands:
            name = tag.split()[0]
            if name == "help":
                # The help of help is this page.
                sections.append((name, tag, [("para", [_("Writes the help of zhuvi-tool, or "
                                                         "of COMMAND, as in this page.")])]))
                continue
            command_usage, command_blocks = parse(run_help(tool, [name], workdir))
            if command_usage is None:
                command_usage = f"zhuvi-tool {tag}"
            sections.append((name, command_usage.removeprefix("zhuvi-tool "), command_blocks))

    page = [
        '.\\" -*- coding: UTF-8 -*-',
        '.\\" Made by docs/man/make_tool_page.py from zhuvi-tool --help; edit the help, not this.',
        '.TH ZHUVI\\-TOOL 1 "" "ЖУВИ ' + version + '" "' + _("User Commands") + '"',
        ".SH " + _("NAME"),
        "zhuvi\\-tool \\- " + escape(_("teach, question, check and mend the memory of ЖУВИ from "
                                      "the command line")).removeprefix("\\&"),
        ".SH " + _("SYNOPSIS"),
        format_tag(usage),
    ]
    for name, command_usage, _blocks in sections:
        page += [".br", format_tag("zhuvi-tool " + command_usage)]
    page += [".SH " + _("DESCRIPTION")] + render(blocks)
    page += [".SH " + _("COMMANDS")]
    for name, command_usage, command_blocks in sections:
        page += [f".SS {escape(name)}", ".PP", format_tag("zhuvi-tool " + command_usage)]
        page += render(command_blocks)
    page += [".SH " + _("OPTIONS")]
    for tag, lines in options:
        page += [".TP", format_tag(tag)] + [escape(l) for l in lines]
    if exit_status:
        # Named as the help names it, in the page's language.
        heading, lines = exit_status
        page += [".SH " + escape(heading.upper())] + [escape(l) for l in lines]
    page += [
        ".SH " + _("FILES"),
        ".TP",
        "\\fBarx.pas\\fR, \\fBfc.pas\\fR",
        escape(_("the archive and its index, in the data directory (see DESCRIPTION).")),
        ".TP",
        "\\fBzhuvi.lock\\fR, \\fBzhuvi.journal\\fR, \\fBfc.pas.new\\fR",
        escape(_("beside them: the lock that every command holds, the journal of a command "
                 "that makes its writes durable (never delete it), and the index that a "
                 "rebuild is making; see")),
        ".BR zhuvi (1).",
        ".TP",
        "\\fB$XDG_STATE_HOME/zhuvi/chat_history\\fR",
        escape(_("the lines typed in chat on a terminal, kept for the next chat (without "
                 "XDG_STATE_HOME, in ~/.local/state/zhuvi).")),
        ".TP",
        "\\fB/usr/share/bash-completion/completions/zhuvi-tool\\fR",
        escape(_("bash's completion of the commands and options, as the help lists them.")),
        ".SH " + _("SEE ALSO"),
        ".BR zhuvi (1)",
    ]
    # All at once, so that a failure above leaves no page that looks finished.
    with open(output, "w", encoding="utf-8") as f:
        f.write("\n".join(page) + "\n")


if __name__ == "__main__":
    main()
