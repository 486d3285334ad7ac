#!/usr/bin/env python3
"""Runs every benchmark of Quenby against its baseline and prints the ratios.

Start-up and peak memory are whole-process figures: each round starts the
minimal Qt program and the program probe one after the other, and the ratio
shown is the median of the rounds' ratios. The in-process figures come from
Google Benchmark's repeated, randomly interleaved runs; their ratio is that
of the medians. --only refresh, check-in, lend, history, register, postgres or start-up
(with peak memory) runs that group alone.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time

ARGUMENTS = argparse.ArgumentParser(description="Quenby's benchmarks against their baselines")
ARGUMENTS.add_argument("bin", nargs="?", default="build/release/bin")
ARGUMENTS.add_argument("--only", action="append",
                       choices=["refresh", "check-in", "lend", "history", "register", "postgres",
                                "start-up"])
OPTIONS = ARGUMENTS.parse_args()
BIN = OPTIONS.bin
GROUPS = OPTIONS.only or ["refresh", "check-in", "lend", "history", "register", "postgres",
                          "start-up"]
ROUNDS = int(os.environ.get("QUENBY_BENCH_ROUNDS", "9"))
SIZES = [10000, 100000, 1000000]
ENV = dict(os.environ, QT_QPA_PLATFORM="offscreen")


def run_process(args):
    """Times in ms from the start of the process to the moments it notes on
    stdout ("first-paint", "list-whole": bench/FirstPaint.h, on the same
    clock), and its peak resident memory in KiB."""
    start = time.monotonic_ns()
    process = subprocess.Popen(args, env=ENV, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    output = process.stdout.read().decode()
    _, status, usage = os.wait4(process.pid, 0)
    if status != 0:
        sys.exit(f"{' '.join(args)} failed with status {status}")
    moments = {}
    for line in output.splitlines():
        name, _, value = line.partition(" ")
        if value.isdigit():
            moments[name] = (int(value) - start) / 1e6
    return moments, usage.ru_maxrss


def whole_process_figures():
    """Each round runs the baseline and the probe back to back, and the ratio
    is the median of these paired ratios: a slow spell of the machine hits
    both runs of a pair, where it would skew one median alone. Start-up ends
    at the first paint; the probe then waits for the whole list, so that its
    peak memory holds every row, and notes when the list was whole (beside
    the baseline's first paint)."""
    rows = []
    baseline = [os.path.join(BIN, "bench_minimal_window")]
    for size in SIZES:
        probe = [os.path.join(BIN, "bench_startup"), str(size)]
        run_process(probe)  # generates the data folder once, outside the timing
        times, whole, memory = [], [], []
        for _ in range(ROUNDS):
            base_moments, base_memory = run_process(baseline)
            program_moments, program_memory = run_process(probe)
            times.append((program_moments["first-paint"], base_moments["first-paint"]))
            whole.append((program_moments["list-whole"], base_moments["first-paint"]))
            memory.append((program_memory / 1024, base_memory / 1024))
        goal = 1.5 if size == 1000000 else 1.3
        rows.append(("start-up", size, *paired(times), "ms", goal))
        rows.append(("list whole", size, *paired(whole), "ms", None))
        rows.append(("peak memory", size, *paired(memory), "MiB", goal))
    return rows


def paired(pairs):
    """Medians of program and baseline, and the median of the paired ratios."""
    return (statistics.median(p for p, _ in pairs), statistics.median(b for _, b in pairs),
            statistics.median(p / b for p, b in pairs))


def benchmark_medians(command, *options):
    """Runs a Google Benchmark binary (command: its path, maybe behind a
    wrapper) and returns the median real time of each benchmark by name."""
    output = subprocess.run(
        command + ["--benchmark_format=json", f"--benchmark_repetitions={ROUNDS}",
                   "--benchmark_min_time=0.2", "--benchmark_enable_random_interleaving=true",
                   *options],
        env=ENV, check=True, capture_output=True, text=True).stdout
    return {bench["run_name"]: bench["real_time"]
            for bench in json.loads(output)["benchmarks"]
            if bench.get("aggregate_name") == "median"}


def in_process_figures():
    names = {"refresh": "RefreshList|SqliteStepList", "check-in": "CheckIn", "lend": "Lend"}
    wanted = "|".join(names[group] for group in GROUPS if group in names)
    if not wanted:
        return []
    medians = benchmark_medians([os.path.join(BIN, "bench_gages")],
                                f"--benchmark_filter={wanted}")
    rows = []
    for size in SIZES if "refresh" in GROUPS else []:
        program, base = medians[f"BM_RefreshList/{size}"], medians[f"BM_SqliteStepList/{size}"]
        rows.append(("refresh", size, program, base, program / base, "ms", 2.0))
    if "refresh" in GROUPS:
        base = medians["BM_SqliteStepList/100000"]
        for sorted_, name, goal in [(0, "refresh, 1,000 selected", 2.0),
                                    (1, "... sorted by serial", None)]:
            program = medians[f"BM_RefreshListSelected/gages:100000/sorted:{sorted_}"]
            rows.append((name, 100000, program, base, program / base, "ms", goal))
    for count in [1, 50, 1000] if "check-in" in GROUPS else []:
        program, base = medians[f"BM_CheckIn/{count}"], medians[f"BM_SqliteCheckIn/{count}"]
        rows.append((f"check-in of {count}", 100000, program, base, program / base, "ms",
                     1.5 if count > 1 else None))
    if "lend" in GROUPS:
        program, base = medians["BM_Lend/50"], medians["BM_SqliteLend/50"]
        rows.append(("lend of 50", 100000, program, base, program / base, "ms", 1.5))
    return rows


def history_figures():
    """The history window on a log of 1,000,000 returns, against the SQLite C
    API answering the same query for the first screenful into a plain table."""
    medians = benchmark_medians([os.path.join(BIN, "bench_history")])
    rows = []
    for name, program, base, goal in [
            ("history: open", "BM_HistoryOpen", "BM_SqliteHistoryOpen", 2.0),
            ("history: 1 gage", "BM_HistoryFilterGage", "BM_SqliteHistoryFilterGage", 2.0),
            ("history: count", "BM_HistoryCount", "BM_SqliteCount", None),
            ("history: jump", "BM_HistoryJump", "BM_SqliteJump", None)]:
        rows.append((name, 1000000, medians[program], medians[base],
                     medians[program] / medians[base], "ms", goal))
    return rows


def register_figures():
    """The import of 100,000 gages from CSV against the SQLite C API inserting
    the same rows, held in memory, in one transaction."""
    medians = benchmark_medians([os.path.join(BIN, "bench_register")])
    program, base = medians["BM_ImportGages"], medians["BM_SqliteInsertGages"]
    return [("import of gages", 100000, program, base, program / base, "ms", 2.0)]


def postgres_figures():
    """The same in-process figures on the PostgreSQL server that bench.sh
    starts, against libpq; run in a network namespace of their own (the
    server is reached through its Unix socket)."""
    if not os.environ.get("QUENBY_PG_DIR"):
        return []
    medians = benchmark_medians(
        ["unshare", "--net", "--map-root-user", os.path.join(BIN, "bench_postgres")])
    program, base = medians["BM_RefreshList/100000"], medians["BM_LibpqStepList/100000"]
    rows = [("refresh (pg)", 100000, program, base, program / base, "ms", 2.0)]
    for count in [1, 50, 1000]:
        program, base = medians[f"BM_CheckIn/{count}"], medians[f"BM_LibpqCheckIn/{count}"]
        rows.append((f"check-in of {count} (pg)", 100000, program, base, program / base, "ms",
                     1.5 if count == 50 else None))
    return rows


def main():
    rows = (in_process_figures() + (history_figures() if "history" in GROUPS else []) +
            (register_figures() if "register" in GROUPS else []) +
            (postgres_figures() if "postgres" in GROUPS else []) +
            (whole_process_figures() if "start-up" in GROUPS else []))
    print(f"{'figure':<24}{'size':>10}{'Quenby':>12}{'baseline':>12}  unit{'ratio':>8}  goal")
    for name, size, value, base, ratio, unit, goal in rows:
        verdict = "" if goal is None else (f"<= {goal}  " + ("met" if ratio <= goal else "MISSED"))
        print(f"{name:<24}{size:>10}{value:>12.2f}{base:>12.2f}  {unit:<4}{ratio:>8.2f}  {verdict}")


if __name__ == "__main__":
    main()
