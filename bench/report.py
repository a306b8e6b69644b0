#!/usr/bin/env python3
"""Turns the raw timings of bench/run.sh into bench/results/results.md and chart.png."""
import collections
import os
import statistics
import subprocess
import sys

work, results = sys.argv[1], sys.argv[2]
rows = collections.defaultdict(list)
order = []
for line in open(os.path.join(work, "timings.tsv")):
    size, group, label, rep, wall, user, cpu_sys, rss, out = line.rstrip("\n").split("\t")
    key = (int(size), group, label)
    if key not in rows:
        order.append(key)
    rows[key].append((float(wall), float(user) + float(cpu_sys), int(rss), int(out)))
sizes = {}
for line in open(os.path.join(work, "sizes.tsv")):
    size, name, count = line.split()
    sizes[(int(size), name)] = int(count)


def median(key, index):
    return statistics.median(r[index] for r in rows[key])


def mib(kib):
    return "%.1f" % (kib / 1024.0)


out = ["# Benchmark results", "", "Written by `bench/run.sh`. Medians of several runs; every run is a fresh process.", ""]
out += ["## Machine", ""] + ["- " + l.rstrip() for l in open(os.path.join(work, "machine.txt"))] + [""]
out += ["The machine is shared with other builds: expect a few per cent of noise; the runs of all tools are interleaved.", ""]

for size in sorted({k[0] for k in order if k[1] == "run"}):
    keys = [k for k in order if k[0] == size and k[1] == "run"]
    floor = median((size, "run", "pigz -dc > /dev/null"), 0)
    ours = median((size, "run", "pagevine-sfx (zlib)"), 0)
    runs = len(rows[keys[0]])
    out += ["## Unpack and run, %d MiB payload (%d runs)" % (size, runs), ""]
    out += ["| command | wall s | CPU s | peak RSS MiB | wall / pigz -dc | wall / pagevine-sfx (zlib) |", "|---|---:|---:|---:|---:|---:|"]
    for k in keys:
        wall = median(k, 0)
        out.append("| %s | %.3f | %.3f | %s | %.2f | %.2f |" % (k[2], wall, median(k, 1), mib(median(k, 2)), wall / floor, wall / ours))
    out += ["", "Files: installer %d bytes, makeself %d, unzipsfx %d, one gzip stream %d." % (
        sizes[(size, "pagevine.sfx")], sizes[(size, "makeself.run")], sizes[(size, "unzipsfx.sfx")], sizes[(size, "data.gz")]),
        "pagevine-sfx (zlib) is the installer on a system without ISA-L; (ISA-L) the same program where the",
        "system has libisal.so.2. Its private memory is at most its peak RSS.", ""]

for size in sorted({k[0] for k in order if k[1] == "pack"}):
    keys = [k for k in order if k[0] == size and k[1] == "pack"]
    serial = median((size, "pack", "pagevine-pack -j 1"), 0)
    zip9 = median((size, "pack", "zip -9"), 3)
    out += ["## Packing, %d MiB payload" % size, ""]
    out += ["| command | runs | wall s | CPU s | peak RSS MiB | compressed bytes | size / zip -9 | speed-up over -j 1 |", "|---|---:|---:|---:|---:|---:|---:|---:|"]
    for k in keys:
        wall = median(k, 0)
        speed = "%.2f" % (serial / wall) if k[2].startswith("pagevine-pack") else ""
        out.append("| %s | %d | %.3f | %.3f | %s | %d | %.4f | %s |" % (
            k[2], len(rows[k]), wall, median(k, 1), mib(median(k, 2)), median(k, 3), median(k, 3) / zip9, speed))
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

# The chart: median wall time of every unpack-and-run command, one panel per size.
big = sorted({k[0] for k in order if k[1] == "run"})
data = os.path.join(work, "chart.dat")
with open(data, "w") as f:
    for i, size in enumerate(big):
        if i:
            f.write("\n\n")
        for k in [k for k in order if k[0] == size and k[1] == "run"]:
            f.write('"%s" %.4f\n' % (k[2], median(k, 0)))
script = ['set terminal png size %d,580 font ",10"' % (420 * len(big) + 80),
          'set output "%s"' % os.path.join(results, "chart.png"),
          'set multiplot layout 1,%d title "Unpack, run setup.exe, clean up: median wall time (s)"' % len(big),
          'set style fill solid 0.8 border -1', 'set boxwidth 0.7', 'set yrange [0:*]', 'set grid ytics',
          'set xtics rotate by -40 left', 'set bmargin 11', 'unset key']
for i, size in enumerate(big):
    script += ['set title "%d MiB"' % size,
               'plot "%s" index %d using 0:2:xtic(1) with boxes lc rgb "#4a7ebb", "" index %d using 0:2:(sprintf("%%.2f",$2)) with labels offset 0,0.7' % (data, i, i)]
script.append("unset multiplot")
subprocess.run(["gnuplot"], input="\n".join(script), text=True, check=True)
