#!/usr/bin/env python3
"""Turns a zhuvi_bench JSON report into the ratio tables of bench/README.md.

Usage: ratios.py REPORT.json

The report should come from one run with repetitions, e.g.
  zhuvi_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
              --benchmark_out=REPORT.json --benchmark_out_format=json
Medians of the wall-clock time are used; without aggregates, the single runs.
"""
import json
import sys

UNIT_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def medians(report):
    times, counters = {}, {}
    have_medians = any(b.get("aggregate_name") == "median" for b in report["benchmarks"])
    for b in report["benchmarks"]:
        if have_medians and b.get("aggregate_name") != "median":
            continue
        name = b.get("run_name", b["name"])
        times[name] = b["real_time"] * UNIT_MS[b.get("time_unit", "ns")]
        counters[name] = b
    return times, counters


def fmt_ms(ms):
    if ms is None:
        return "–"
    if ms >= 100:
        return f"{ms:.0f} ms"
    if ms >= 1:
        return f"{ms:.1f} ms"
    return f"{ms * 1000:.1f} µs"


def ratio(a, b):
    return "–" if a is None or b is None else f"{a / b:.2f}"


# How each command grows with the archive: on a quarter, a half and the whole
# of the size limit. The rebuild and the import may grow in proportion to the
# archive at most; the others, which touch a few records wherever the archive
# ends, are to stay flat (here: within 1.5 times from a quarter to the whole).
PROPORTIONAL = ["Rebuild", "Import"]
FLAT = ["Teach", "Probe", "Show", "KeyRelease"]


def growth(t, counters):
    parts = [("quarter", f"/disk/quarter"), ("half", "/disk/half"), ("whole", "/disk")]
    if not any(t.get(f"BM_Rebuild{suffix}") for _, suffix in parts[:2]):
        return
    print("| Case (disk) | a quarter | a half | the whole | half ÷ quarter | whole ÷ quarter "
          "| archive, whole ÷ quarter | |")
    print("|---|---|---|---|---|---|---|---|")
    for case in PROPORTIONAL + FLAT:
        names = [f"BM_{case}{suffix}" for _, suffix in parts]
        times = [t.get(n) for n in names]
        sizes = [counters.get(n, {}).get("archive_bytes") for n in names]
        if None in times:
            continue
        grown = times[2] / times[0]
        archive = sizes[2] / sizes[0] if None not in sizes else None
        if case in PROPORTIONAL:
            verdict = ("met" if archive and grown <= archive else "MISSED") + \
                " (in proportion at most)"
        else:
            verdict = ("met" if grown <= 1.5 else "MISSED") + " (flat)"
        print(f"| {case} | {fmt_ms(times[0])} | {fmt_ms(times[1])} | {fmt_ms(times[2])} | "
              f"{times[1] / times[0]:.2f} | {grown:.2f} | "
              f"{'–' if archive is None else f'{archive:.2f}'} | {verdict} |")
    print()


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        report = json.load(f)
    t, counters = medians(report)
    get = t.get

    print("| Case | disk | literal | memory | disk / memory | literal / disk | literal / memory |")
    print("|---|---|---|---|---|---|---|")
    for case in ["Rebuild", "RebuildReference", "Teach", "Probe", "KeyRelease", "Show",
                 "RebuildSorted", "RebuildReverse", "ReadThrough", "Import", "Forget", "ForgetFirst",
                 "Check"]:
        d, l, m = get(f"BM_{case}/disk"), get(f"BM_{case}/literal"), get(f"BM_{case}/memory")
        print(f"| {case} | {fmt_ms(d)} | {fmt_ms(l)} | {fmt_ms(m)} | {ratio(d, m)} | "
              f"{ratio(l, d)} | {ratio(l, m)} |")
    floor = get("BM_OpenCloseFloor")
    print(f"| OpenCloseFloor | {fmt_ms(floor)} | | | | | |")
    sync = get("BM_SyncFloor")
    print(f"| SyncFloor | {fmt_ms(sync)} | | | | | |")
    esc_floor = get("BM_EscFloor")
    print(f"| EscFloor | {fmt_ms(esc_floor)} | | | | | |")
    new_index = get("BM_NewIndexFloor")
    print(f"| NewIndexFloor | {fmt_ms(new_index)} | | | | | |")
    window = get("BM_RewriteWindow/disk")
    if window is not None:
        print(f"| RewriteWindow | {fmt_ms(window)} | | | | | |")
    print()

    rows = []
    teach_disk = None

    def check(what, value, limit, note=""):
        if value is None or limit is None:
            rows.append((what, "–", "–", "not measured"))
            return
        rows.append((what, f"{value:.2f}", f"{limit:.2f}",
                     ("met" if value <= limit else "MISSED") + note))

    d, m = get("BM_Rebuild/disk"), get("BM_Rebuild/memory")
    # The new index is synced and renamed before the rewrite reports: putting
    # a whole index in place durably is part of its floor.
    value = d / (m + new_index) if d and m and new_index else None
    check("Rebuild/disk ÷ (Rebuild/memory + NewIndexFloor)", value, 1.5)
    reference = get("BM_RebuildReference/memory")
    check("Rebuild/disk ÷ RebuildReference/memory", d / reference if d and reference else None,
          0.3)
    keys = get("BM_KeyRelease/disk")
    for case in ["Teach", "Probe", "Show"]:
        d, m = get(f"BM_{case}/disk"), get(f"BM_{case}/memory")
        if case == "Teach":
            # An Esc is synced before it reports: the bare sync cost is part of its floor.
            value = d / (m + keys + sync) if d and m and keys and sync else None
            check("Teach/disk ÷ (Teach/memory + KeyRelease/disk + SyncFloor)", value, 1.5)
            teach_disk = d
            continue
        value = d / (m + keys) if d and m and keys else None
        check(f"{case}/disk ÷ ({case}/memory + KeyRelease/disk)", value, 2.0)
    check("Teach/disk ÷ SyncFloor (durability's cost)",
          teach_disk / sync if teach_disk and sync else None, 1.5)
    # What of an Esc's cost is the format's (the index records it rewrites lie
    # on pages all over fc.pas) and what is the program's.
    if esc_floor and sync:
        rows.append(("EscFloor ÷ SyncFloor (the format's scattered pages)",
                     f"{esc_floor / sync:.2f}", "–", "reported"))
    if esc_floor and teach_disk:
        rows.append(("Teach/disk ÷ EscFloor (the program's own cost)",
                     f"{teach_disk / esc_floor:.2f}", "–", "reported"))
    # The same two ratios with the three timed side by side in each iteration,
    # so that the disk's drift between cases does not enter them.
    paired = counters.get("BM_TeachPaired/disk/manual_time", {})
    check("Teach/disk ÷ SyncFloor, side by side", paired.get("over_sync_floor"), 1.5)
    if paired.get("over_esc_floor"):
        rows.append(("Teach/disk ÷ EscFloor, side by side", f"{paired['over_esc_floor']:.2f}",
                     "–", "reported"))
    check("KeyRelease/disk ÷ OpenCloseFloor", keys / floor if keys and floor else None, 1.5)
    rebuild_disk = get("BM_Rebuild/disk")
    for case in ["RebuildSorted", "RebuildReverse", "Import"]:
        value = get(f"BM_{case}/disk")
        check(f"{case}/disk ÷ Rebuild/disk", value / rebuild_disk if value and rebuild_disk else None,
              3.0)
    forget = get("BM_Forget/disk")
    check("Forget/disk ÷ Rebuild/disk", forget / rebuild_disk if forget and rebuild_disk else None,
          2.0)
    check_disk = get("BM_Check/disk")
    # check builds in memory what a rebuild would make and compares the index with it.
    check("Check/disk ÷ Rebuild/disk",
          check_disk / rebuild_disk if check_disk and rebuild_disk else None, 2.0)
    for case in ["Rebuild", "RebuildSorted", "RebuildReverse"]:
        peak = counters.get(f"BM_{case}/disk", {}).get("peak_heap_per_index")
        check(f"{case}/disk: peak heap ÷ the index's size", peak, 2.0)
    first = get("BM_ForgetFirst/disk")
    if first and rebuild_disk:
        rows.append(("ForgetFirst/disk ÷ Rebuild/disk (every index record changes)",
                     f"{first / rebuild_disk:.2f}", "–", "reported"))
    for case in ["Forget", "ForgetFirst"]:
        peak = counters.get(f"BM_{case}/disk", {}).get("peak_heap_bytes")
        if peak is not None:
            rows.append((f"{case}/disk: peak heap (MB)", f"{peak / 1e6:.1f}", "–", "reported"))
    peak = counters.get("BM_Import/disk", {}).get("peak_heap_per_index")
    if peak is not None:
        rows.append(("Import/disk: peak heap ÷ the index's size", f"{peak:.2f}", "–", "reported"))
    for case in ["Rebuild", "Import"]:
        value = get(f"BM_{case}/disk")
        if value and sync:
            rows.append((f"{case}/disk ÷ SyncFloor (durability's cost)", f"{value / sync:.1f}",
                         "–", "reported"))
    if rebuild_disk and new_index:
        rows.append(("Rebuild/disk ÷ NewIndexFloor", f"{rebuild_disk / new_index:.2f}", "–",
                     "reported"))
    if window is not None and rebuild_disk:
        gap = counters["BM_RewriteWindow/disk"].get("longest_paint_gap_ms")
        check("RewriteWindow/disk ÷ Rebuild/disk", window / rebuild_disk, 1.2)
        if gap is not None:
            rows.append(("longest time without a repaint (ms)", f"{gap:.1f}", "50",
                         "met" if gap <= 50 else "MISSED"))

    print("| Target | measured | limit | |")
    print("|---|---|---|---|")
    for row in rows:
        print("| " + " | ".join(row) + " |")
    print()

    growth(t, counters)

    remap = [(c, get(f"BM_{c}/disk-remap"), get(f"BM_{c}/disk")) for c in ["Teach", "Probe", "Show"]]
    if any(r for _, r, _ in remap):
        print("| Case | disk | disk-remap | disk-remap / disk |")
        print("|---|---|---|---|")
        for case, r, d in remap:
            print(f"| {case} | {fmt_ms(d)} | {fmt_ms(r)} | {ratio(r, d)} |")


if __name__ == "__main__":
    main()
