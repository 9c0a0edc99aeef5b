#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Draws bench/results/throughput_memory.png from the CSV files that
bench/run_all.sh writes: throughput and peak memory of the program's Run
download and of curl (and of the HTTP client alone, where measured) against
the file size, on a logarithmic size axis.

Usage: bench/plot.py [RESULTS_DIR]   (default: the results folder beside it)
Needs: Python 3 and matplotlib (Debian: python3-matplotlib).
"""
import csv
import os
import sys

import matplotlib

matplotlib.use("Agg")  # no display needed
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.ticker import FixedLocator, FuncFormatter  # noqa: E402

MIB = 1 << 20


def read_rows(path):
    if not os.path.exists(path):
        return []
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def size_label(mib, _pos=None):
    return f"{mib / 1024:g} GiB" if mib >= 1024 else f"{mib:g} MiB"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    results = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "results")
    program = read_rows(os.path.join(results, "program_download.csv"))
    client = read_rows(os.path.join(results, "http_client.csv"))
    if not program:
        sys.exit(f"no program_download.csv in {results}")

    fig, (top, bottom) = plt.subplots(2, 1, figsize=(8, 8.5), sharex=True)
    platforms = sorted({r["platform"] for r in program}, key=lambda p: (p != "xcb", p))
    styles = {"xcb": ("tab:blue", "o"), "offscreen": ("tab:green", "s")}
    sizes = set()
    for platform in platforms:
        rows = sorted((r for r in program if r["platform"] == platform),
                      key=lambda r: int(r["size_bytes"]))
        x = [int(r["size_bytes"]) / MIB for r in rows]
        sizes.update(x)
        color, marker = styles.get(platform, ("tab:purple", "^"))
        label = f"program ({'Xvfb, xcb' if platform == 'xcb' else platform})"
        top.plot(x, [float(r["program_mib_s"]) for r in rows], marker=marker, color=color,
                 label=label)
        bottom.plot(x, [int(r["program_peak_rss_kib"]) / 1024 for r in rows], marker=marker,
                    color=color, label=label)
    # curl as measured in the first platform's runs (the same server, the
    # same body, interleaved with the program's rounds).
    rows = sorted((r for r in program if r["platform"] == platforms[0]),
                  key=lambda r: int(r["size_bytes"]))
    x = [int(r["size_bytes"]) / MIB for r in rows]
    top.plot(x, [float(r["curl_mib_s"]) for r in rows], marker="D", color="tab:red",
             label="curl (whole process)")
    top.plot(x, [int(r["size_bytes"]) / MIB / float(r["curl_transfer_seconds"]) for r in rows],
             marker="D", linestyle=":", color="tab:red", label="curl (its own transfer time)")
    bottom.plot(x, [int(r["curl_peak_rss_kib"]) / 1024 for r in rows], marker="D",
                color="tab:red", label="curl")
    https = read_rows(os.path.join(results, "program_download_https.csv"))
    if https:
        rows = sorted(https, key=lambda r: int(r["size_bytes"]))
        x = [int(r["size_bytes"]) / MIB for r in rows]
        sizes.update(x)
        top.plot(x, [float(r["program_mib_s"]) for r in rows], marker="P", color="tab:orange",
                 label="program over https (Xvfb, xcb)")
        top.plot(x, [float(r["curl_mib_s"]) for r in rows], marker="D", color="tab:orange",
                 linestyle=":", label="curl over https (whole process)")
        bottom.plot(x, [int(r["program_peak_rss_kib"]) / 1024 for r in rows], marker="P",
                    color="tab:orange", label="program over https")
    if client:
        rows = sorted(client, key=lambda r: int(r["size_bytes"]))
        x = [int(r["size_bytes"]) / MIB for r in rows]
        sizes.update(x)
        top.plot(x, [float(r["client_mib_s"]) for r in rows], marker="v", color="tab:gray",
                 linestyle="--", label="HTTP client alone (no window)")
        bottom.plot(x, [int(r["client_peak_rss_kib"]) / 1024 for r in rows], marker="v",
                    color="tab:gray", linestyle="--", label="HTTP client alone (no window)")

    top.set_ylabel("throughput (MiB/s)")
    top.set_yscale("log")
    top.set_title("Run download over loopback: program against curl")
    bottom.set_ylabel("peak resident memory (MiB)")
    bottom.set_ylim(bottom=0)
    bottom.set_xlabel("file size")
    bottom.set_xscale("log", base=2)
    bottom.xaxis.set_major_locator(FixedLocator(sorted(sizes)))
    bottom.xaxis.set_major_formatter(FuncFormatter(size_label))
    for ax in (top, bottom):
        ax.grid(True, which="both", alpha=0.3)
        ax.legend(fontsize="small")
    fig.tight_layout()
    out = os.path.join(results, "throughput_memory.png")
    fig.savefig(out, dpi=110)
    print(f"wrote {os.path.relpath(out)}")


if __name__ == "__main__":
    main()
