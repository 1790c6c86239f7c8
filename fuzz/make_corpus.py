#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into fuzz/corpus/.

Run from anywhere; the seeds are committed, so this is only needed when the
input format of a target changes. See phrase_memory_fuzzer.cpp for the format.
"""
import pathlib
import struct

HERE = pathlib.Path(__file__).resolve().parent
DATA = HERE.parent / "data"

ESC, F1, SHOW, REWRITE, KEY, STARTUP, DELETE_ARX, DELETE_FC = range(8)
ONCE, PERSISTENT = 1 << 3, 2 << 3


def text(s):
    b = s.encode("cp1251") if isinstance(s, str) else s
    return bytes([len(b)]) + b


def esc(program, human, fault=0, n=0):
    return bytes([ESC | fault]) + (struct.pack("<H", n) if fault else b"") + text(program) + text(human)


def f1(program, fault=0, n=0):
    return bytes([F1 | fault]) + (struct.pack("<H", n) if fault else b"") + text(program)


def plain(command, fault=0, n=0):
    return bytes([command | fault]) + (struct.pack("<H", n) if fault else b"")


def files(arx, fc):
    return struct.pack("<H", len(arx)) + arx + struct.pack("<H", len(fc)) + fc


def node(key=0, left=0, right=0, down=0, reply=0):
    return struct.pack("<Iiiii", key, left, right, down, reply)


HEADER = ("Ж" * 101).encode("cp1251")
DIALOGUE = [
    ("Привет! Как дела?", "Хорошо, а у тебя?"),
    ("Тоже неплохо. Что нового?", "Читаю книгу про море."),
    ("Какую книгу?", "\"Старик и море\"..."),
    ("Нравится?", "Очень!!!   Рекомендую."),
    ("Привет! Как дела?", "Да так, ничего."),
]


def dialogue(commands=b""):
    out = plain(DELETE_ARX) + plain(DELETE_FC) + plain(STARTUP) + plain(SHOW)
    for program, human in DIALOGUE:
        out += esc(program, human)
    return out + commands


def main():
    vectors_arx = (DATA / "vectors" / "dialogue-a.arx.pas").read_bytes()
    vectors_fc = (DATA / "vectors" / "dialogue-a.fc.pas").read_bytes()
    looped = node() + node(0x41414141, 1, 1, 2, 102) + node(0x10, 2, 1, 2, 105)
    seeds = {
        "phrase_memory": {
            "dialogue": files(b"", b"") + dialogue(f1("Привет! Как дела?") + plain(REWRITE) + plain(SHOW)),
            "dialogue_failing": files(b"", b"")
            + dialogue(esc("Ещё раз", "и ещё", ONCE, 40) + f1("Нравится?", PERSISTENT, 300)
                       + plain(REWRITE, ONCE, 900) + plain(REWRITE) + f1("Нравится?")),
            "vectors_rewrite": files(vectors_arx, b"")
            + plain(REWRITE) + plain(SHOW) + f1("Привет") + esc("Привет", "Пока"),
            "vectors_cut_index": files(vectors_arx, vectors_fc[: 60 * 20])
            + plain(SHOW) + f1("Привет") + esc("Привет", "Пока") + plain(REWRITE),
            "looped_index": files(HEADER + b"\x01" + b"A" * 40 + b"\x01" + b"B" * 30, looped)
            + f1("AAAA") + esc("AAAAAAAA", "B") + plain(REWRITE) + f1("AAAA"),
            "short_files": files(HEADER[:41], b"\0" * 19) + plain(SHOW) + esc("x", "y") + f1("z")
            + plain(KEY) + plain(REWRITE),
            "separators": files(b"\x01" * 300, b"\0" * 40) + plain(REWRITE) + f1("\x01\x01") + plain(SHOW),
        },
        "cp1251": {
            "russian": "Привет, ЖУВИ! Ёлка, Ґ, Ў, №, €".encode("utf-8"),
            "cp1251_bytes": bytes(range(256)),
            "malformed": b"\xC3\x28\xE2\x82\xF0\x9F\x98\x80\xED\xA0\x80\xC0\xAF\xF8\x88\x80\x80\x80",
        },
    }
    for target, inputs in seeds.items():
        directory = HERE / "corpus" / target
        directory.mkdir(parents=True, exist_ok=True)
        for name, data in inputs.items():
            (directory / name).write_bytes(data)


if __name__ == "__main__":
    main()
