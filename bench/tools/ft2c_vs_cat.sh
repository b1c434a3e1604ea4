#!/usr/bin/env bash
# Whole-process time of ft2c on a program that fills the EEPROM, side by side with cat of the
# same file, in the same run: ft2c writing CODE.OBJ (a safe save, synced once), ft2c --map (the
# same compile without a file written), and ft2c --help (the start alone). Prints each median
# as a ratio to cat's, ft2c -o's also to cp's of the source (a file written, not synced), and
# the fsync of a file of that size on its own, which the save waits for and which depends on
# the disk more than on the program. $1 is the build directory (default build); it needs ft2c
# and compiler_back_bench. The work is done in a new directory under TMPDIR (default /tmp).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$build/compiler_back_bench" --write-program FULL.FT2
"$build/ft2c" -o FULL.OBJ FULL.FT2  # fails here, not inside hyperfine, if it does not compile
hyperfine --warmup 20 --min-runs 300 -N --export-json times.json \
  "$build/ft2c -o FULL.OBJ FULL.FT2" \
  "$build/ft2c --map FULL.FT2" \
  "$build/ft2c --help" \
  "cat FULL.FT2" \
  "cp FULL.FT2 COPY.FT2" >/dev/null
python3 - "$work" <<'EOF'
import json, os, sys, time
work = sys.argv[1]
results = json.load(open(os.path.join(work, "times.json")))["results"]
means = [r["median"] for r in results]
cat = means[3]
names = ["ft2c -o FULL.OBJ", "ft2c --map", "ft2c --help"]
print(f"cat FULL.FT2: {cat * 1e3:.3f} ms (medians)")
for name, mean in zip(names, means):
    print(f"{name}: {mean * 1e3:.3f} ms, {mean / cat:.2f} times cat")
cp = means[4]
print(f"cp FULL.FT2: {cp * 1e3:.3f} ms; ft2c -o FULL.OBJ {means[0] / cp:.2f} times cp")
# The sync of a new file of CODE.OBJ's size, then its rename, as the save does them.
data = open(os.path.join(work, "FULL.OBJ"), "rb").read()
spent = []
for i in range(100):
    path = os.path.join(work, "synced.tmp")
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    os.write(fd, data)
    start = time.perf_counter()
    os.fsync(fd)
    spent.append(time.perf_counter() - start)
    os.close(fd)
    os.rename(path, os.path.join(work, "synced"))
spent.sort()
print(f"fsync of {len(data)} bytes here: median {spent[50] * 1e3:.3f} ms "
      f"({spent[50] / cat:.2f} times cat)")
EOF
