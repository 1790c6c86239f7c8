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


def fnv1a(data, h=0xCBF29CE484222325):
    for b in data:
        h = ((h ^ b) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


def journal(journal_files):
    """A journal as a commit writes it: (name, existed, record size, length
    before, length after, [(offset, bytes before, bytes after)])."""
    head = b"ZHUVI journal 2\n" + struct.pack("<I", len(journal_files))
    for name, existed, size, before, after, ranges in journal_files:
        head += bytes([len(name)]) + name + struct.pack("<BIQQQ", existed, size, before, after, len(ranges))
    data = b""
    for *_, ranges in journal_files:
        for offset, was, now in ranges:
            head += struct.pack("<QQ", offset, max(len(was), len(now)))
            data += was + now
    head += struct.pack("<Q", fnv1a(head))
    return head + data + struct.pack("<Q", fnv1a(data))


def journal_seed(switches, arx, fc, rest):
    return bytes([switches]) + files(arx, fc) + rest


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
        "journal": journal_cases(),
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


def journal_cases():
    arx = HEADER + b"\x01one\x01two"
    fc = node() + node(0x6F6E6500, 0, 0, 0, 102) + node(0x74776F00, 0, 0, 0, 106)
    grown = arx + b"\x01three"
    changed = node(0x4E4E4E4E, 0, 0, 2, 110)
    whole = journal([
        (b"fc.pas", 1, 20, len(fc), len(fc) + 20, [(20, fc[20:40], changed), (60, b"", node(1, 2, 3, 4, 5))]),
        (b"arx.pas", 1, 1, len(arx), len(grown), [(len(arx) - 8, arx[-8:], arx[-8:]), (len(arx), b"", grown[len(arx):])]),
    ])
    made = journal([(b"arx.pas", 0, 1, 0, len(arx), [(0, b"", arx)])])
    cut = journal([(b"arx.pas", 1, 1, len(grown), len(arx), [(len(arx), grown[len(arx):], b"")])])
    half = grown[: len(arx) + 3]
    return {
        "whole_untouched": journal_seed(0, arx, fc, whole),
        "whole_half_written": journal_seed(0, half, fc[:20] + changed + fc[40:], whole),
        "whole_read_only": journal_seed(2, half, fc, whole),
        "whole_writer_read_only": journal_seed(3, half, fc, whole),
        "backup_restored": journal_seed(0, HEADER + b"\x01mine", fc, whole),
        "made_by_the_command": journal_seed(1, arx[:50], b"", made),
        "cut_back": journal_seed(0, arx + b"\x01thr", fc, cut),
        "cut_short": journal_seed(0, arx, fc, whole[: len(whole) // 2]),
        "built": journal_seed(4, arx, fc, bytes([1, 0, 0, 1, 200, 0, 2, 5, 0, 4, 3]) + b"abcdefgh"),
    }


if __name__ == "__main__":
    main()
