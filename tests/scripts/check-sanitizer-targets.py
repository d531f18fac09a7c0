#!/usr/bin/env python3
"""Every test program of tests/native whose tests are discovered in each tree is built by the
sanitizer trees too: their build presets name the targets they build, and a program left out
is reported by ctest as "<name>_NOT_BUILT", a failure of the whole run."""
import json
import re
import sys
from pathlib import Path

root = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parents[2])
lists = (root / "tests/native/CMakeLists.txt").read_text()
programs = sorted(set(re.findall(r"gtest_discover_tests\((\w+)", lists)))
if not programs:
    sys.exit("no test programs found in tests/native/CMakeLists.txt")
presets = json.loads((root / "CMakePresets.json").read_text())
builds = {p["name"]: set(p.get("targets", [])) for p in presets["buildPresets"]}
missing = [(tree, program) for tree in ("asan", "tsan") for program in programs
           if program not in builds.get(tree, set())]
for tree, program in missing:
    print(f"the {tree} build preset does not build {program}")
print(f"{len(programs)} test programs, {len(missing)} left out of a sanitizer tree")
sys.exit(1 if missing else 0)
