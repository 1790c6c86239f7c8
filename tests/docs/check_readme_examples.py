#!/usr/bin/env python3
"""Runs the README's zhuvi-tool examples, the first code block under its
"## zhuvi-tool" heading, line by line and in order, as a newcomer would:
from the top of a tree whose build/tool/ holds the built zhuvi-tool, with a
HOME of its own and no XDG folders set. Each line must succeed, and none
may touch the window's memory in that HOME.

Usage: check_readme_examples.py README ZHUVI-TOOL DATA-DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile


def examples(readme):
    lines = open(readme, encoding="utf-8").read().split("\n")
    start = lines.index("## zhuvi-tool")
    block = []
    for line in lines[start + 1:]:
        if line.startswith("## "):
            break
        if line.startswith("    "):
            block.append(line[4:])
        elif block and line.strip():
            break  # the block has ended
    return block


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    readme, tool, data = sys.argv[1:]
    block = examples(readme)
    if not block:
        raise SystemExit(f"{readme}: no example block under ## zhuvi-tool")
    failed = False
    with tempfile.TemporaryDirectory() as work:
        tree = os.path.join(work, "tree")
        home = os.path.join(work, "home")
        os.makedirs(os.path.join(tree, "build", "tool"))
        os.makedirs(home)
        shutil.copy(tool, os.path.join(tree, "build", "tool", "zhuvi-tool"))
        os.symlink(os.path.abspath(data), os.path.join(tree, "data"))
        env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
        env.update(HOME=home, LC_ALL="C.UTF-8")
        # The examples' own PATH line decides where zhuvi-tool comes from.
        env["PATH"] = os.pathsep.join(p for p in env.get("PATH", "").split(os.pathsep)
                                      if not os.path.exists(os.path.join(p, "zhuvi-tool")))
        # One shell for the whole block, as a reader pastes it: each line is
        # run and its status checked before the next.
        script = ["set -o pipefail"]
        for i, line in enumerate(block):
            quoted = line.replace("'", "'\\''")
            script.append(f"( {line}\n) </dev/null >>out.txt 2>&1 || "
                          f"{{ echo 'line {i + 1} failed ('$?'): {quoted}' >&2; exit 1; }}")
            # export changes this shell, not a subshell's.
            if line.startswith("export "):
                script[-1] = line
        done = subprocess.run(["bash", "-c", "\n".join(script)], cwd=tree, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        output = open(os.path.join(tree, "out.txt"), encoding="utf-8",
                      errors="replace").read() if os.path.exists(os.path.join(tree, "out.txt")) else ""
        if done.returncode != 0:
            print(done.stderr + output[-3000:], file=sys.stderr)
            failed = True
        window = os.path.join(home, ".local", "share", "zhuvi")
        if os.path.exists(window):
            print(f"the examples made the window's memory: {sorted(os.listdir(window))}",
                  file=sys.stderr)
            failed = True
        for name in ("demo", "fresh"):
            if not os.path.isfile(os.path.join(tree, name, "arx.pas")):
                print(f"the examples left no {name}/arx.pas", file=sys.stderr)
                failed = True
        if not failed:
            print(f"{len(block)} example lines ran in order")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
