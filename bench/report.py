#!/usr/bin/env python3
"""Turns the raw timings of bench/run.sh (and bench/wine.sh) into bench/results/results.md and chart.png."""
import collections
import os
import statistics
import subprocess
import sys

work, results = sys.argv[1], sys.argv[2]
rows = collections.defaultdict(list)
order = []
wine_work = os.path.join(work, "wine-peers")


def read_timings(path):
    for line in open(path):
        payload, group, label, rep, wall, user, cpu_sys, rss, out = line.rstrip("\n").split("\t")
        key = (payload, group, label)
        if key not in rows:
            order.append(key)
        rows[key].append((float(wall), float(user) + float(cpu_sys), int(rss), int(out)))


def read_sizes(path, into):
    for line in open(path):
        payload, name, count = line.rstrip("\n").split("\t")
        into[(payload, name)] = int(count)


read_timings(os.path.join(work, "timings.tsv"))
sizes = {}
read_sizes(os.path.join(work, "sizes.tsv"), sizes)
wine_sizes = {}
if os.path.exists(os.path.join(wine_work, "timings.tsv")):
    read_timings(os.path.join(wine_work, "timings.tsv"))
    read_sizes(os.path.join(wine_work, "sizes.tsv"), wine_sizes)


def median(key, index):
    return statistics.median(r[index] for r in rows[key])


def mib(kib):
    return "%.1f" % (kib / 1024.0)


def payloads(group):
    seen = []
    for k in order:
        if k[1] == group and k[0] not in seen:
            seen.append(k[0])
    return seen


def ratio(key, base):
    return "%.2f" % (median(key, 0) / median(base, 0)) if base in rows else ""


out = ["# Benchmark results", "", "Written by `bench/run.sh`. Medians of several runs; every run is a fresh process.", ""]
out += ["## Machine", ""] + ["- " + l.rstrip() for l in open(os.path.join(work, "machine.txt"))] + [""]
out += ["The machine is shared with other builds: the runs of all tools are interleaved, round by round, so that",
        "load hits all alike; under load the ratios hold better than the times.", ""]

for payload in payloads("run"):
    keys = [k for k in order if k[0] == payload and k[1] == "run"]
    floor = (payload, "run", "pigz -dc > /dev/null")
    unzipsfx = (payload, "run", "unzipsfx (zip -6)")
    makeself = (payload, "run", "makeself (gzip -6)")
    out += ["## Linux: unpack and run, %s (%d runs)" % (payload, len(rows[keys[0]])), ""]
    out += ["| command | wall s | CPU s | peak RSS MiB | wall / pigz -dc | wall / unzipsfx | wall / makeself |",
            "|---|---:|---:|---:|---:|---:|---:|"]
    for k in keys:
        out.append("| %s | %.3f | %.3f | %s | %s | %s | %s |" % (
            k[2], median(k, 0), median(k, 1), mib(median(k, 2)), ratio(k, floor), ratio(k, unzipsfx), ratio(k, makeself)))
    out += ["", "Files: installer %d bytes, makeself %d, unzipsfx %d, one gzip stream %d." % (
        sizes[(payload, "pagevine.sfx")], sizes[(payload, "makeself.run")], sizes[(payload, "unzipsfx.sfx")],
        sizes[(payload, "data.gz")]),
        "pagevine-sfx (zlib) is the installer on a system without ISA-L; (ISA-L) the same program where the",
        "system has libisal.so.2. Its private memory is at most its peak RSS. Without \"tmpfs\" each unpacks",
        "into a folder on the machine's disk (see file system above).", ""]

for group, title in (("wine64", "Windows x86_64 programs under wine64"),
                     ("wine32", "Windows i686 programs under the 32-bit Wine loader, run by qemu-i386")):
    for payload in payloads(group):
        keys = [k for k in order if k[0] == payload and k[1] == group]
        nsis = (payload, group, "NSIS (zlib)")
        out += ["## %s: unpack and run, %s (%d runs)" % (title, payload, len(rows[keys[0]])), ""]
        out += ["| installer | wall s | CPU s | peak RSS MiB | wall / NSIS (zlib) |", "|---|---:|---:|---:|---:|"]
        for k in keys:
            out.append("| %s | %.3f | %.3f | %s | %s |" % (k[2], median(k, 0), median(k, 1), mib(median(k, 2)), ratio(k, nsis)))
        out += ["", "Both unpack into the Wine prefix's temporary folder, run a setup.exe that does nothing, wait for it",
                "and remove the files; Wine's start-up is in every run.", ""]

if wine_sizes:
    out += ["## Installer sizes: Windows i686 installers, ours against NSIS's", "",
            "| payload | installer | bytes | / NSIS (zlib) |", "|---|---|---:|---:|"]
    for (payload, name), count in wine_sizes.items():
        out.append("| %s | %s | %d | %.4f |" % (payload, name, count, count / wine_sizes[(payload, "NSIS (zlib)")]))
    out += ["", "Each carries its program (ours: the shipped i686 pagevine-sfx-min.exe; NSIS: its x86-unicode stub)",
            "and the same files. NSIS \"solid\" compresses all files as one stream.", ""]

for payload in payloads("pack"):
    keys = [k for k in order if k[0] == payload and k[1] == "pack"]
    zip9 = median((payload, "pack", "zip -9"), 3)
    serial = [k for k in keys if " -j 1 " in k[2]]
    out += ["## Packing, %s" % payload, ""]
    out += ["| command | runs | wall s | CPU s | peak RSS MiB | compressed bytes | size / zip -9 |",
            "|---|---:|---:|---:|---:|---:|---:|"]
    for k in keys:
        out.append("| %s | %d | %.3f | %.3f | %s | %d | %.4f |" % (
            k[2], len(rows[k]), median(k, 0), median(k, 1), mib(median(k, 2)), median(k, 3), median(k, 3) / zip9))
    if serial:
        parallel = [k for k in keys if k[2].startswith("pagevine-pack -j") and "(default" in k[2] and k not in serial]
        if parallel:
            out += ["", "Speed-up of the default over -j 1: %.2f." % (median(serial[0], 0) / median(parallel[0], 0))]
    out += ["", "pagevine-pack's bytes leave out the installer program in front of the archive; the others are",
            "the whole gzip or zip file. zip stores every file as its own stream, like pagevine-pack; gzip and pigz",
            "write one member per file.", ""]

stubs_file = os.path.join(work, "stubs.tsv")
if os.path.exists(stubs_file):
    out += ["## What each installer carries in front of its payload", "", "| program | bytes |", "|---|---:|"]
    for line in open(stubs_file):
        name, count = line.rstrip("\n").split("\t")
        out.append("| %s | %s |" % (name, count))
    out += ["", "pagevine-pack puts pagevine-sfx-min in front of an archive unless given --stub: a MinSizeRel build",
            "of the installer made inside every build, whatever its type. Release and MinSizeRel programs carry no",
            "debug information or symbol table; every build links zlib (and on Linux libdeflate and the C++",
            "runtime) into the program.", ""]

with open(os.path.join(results, "results.md"), "w") as f:
    f.write("\n".join(out))

# The chart: median wall time of every unpack-and-run command, one panel per payload.
panels = [(p, "run") for p in payloads("run")] + [(p, g) for g in ("wine64", "wine32") for p in payloads(g)]
data = os.path.join(work, "chart.dat")
with open(data, "w") as f:
    for i, (payload, group) in enumerate(panels):
        if i:
            f.write("\n\n")
        for k in [k for k in order if k[0] == payload and k[1] == group]:
            f.write('"%s" %.4f\n' % (k[2], median(k, 0)))
script = ['set terminal png size %d,620 font ",10"' % (420 * len(panels) + 80),
          'set output "%s"' % os.path.join(results, "chart.png"),
          'set multiplot layout 1,%d title "Unpack, run setup.exe, clean up: median wall time (s)"' % len(panels),
          'set style fill solid 0.8 border -1', 'set boxwidth 0.7', 'set yrange [0:*]', 'set grid ytics',
          'set xtics rotate by -40 left', 'set bmargin 13', 'unset key']
for i, (payload, group) in enumerate(panels):
    script += ['set title "%s%s"' % (payload, "" if group == "run" else ", " + group),
               'plot "%s" index %d using 0:2:xtic(1) with boxes lc rgb "#4a7ebb", "" index %d using 0:2:(sprintf("%%.2f",$2)) with labels offset 0,0.7' % (data, i, i)]
script.append("unset multiplot")
subprocess.run(["gnuplot"], input="\n".join(script), text=True, check=True)
