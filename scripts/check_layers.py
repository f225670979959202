#!/usr/bin/env python3
"""The decoder's walls, checked from its #include lines and its records' writers.

The decoder is built in layers, each a folder: core/ at the bottom (types,
messages, the forms switch, the options record), then the stages stream/,
output/ and blocks/, and decoder/ on top (the public face and the
sequencer). A file and its header are one unit. This fails on

  - an #include that runs up: a unit including a unit of a higher layer;
  - a cycle of units (within a layer too);
  - a program outside the decoder (viewer/, tools/) including more of it
    than its public face;
  - a stage's record written from a file that is not one of its own
    (a field assigned, moved, or its address handed out).

Usage: scripts/check_layers.py [TOP_OF_TREE]
"""
import os
import re
import sys

LAYERS = {"core": 0, "stream": 1, "output": 2, "blocks": 3, "decoder": 4}
DECODER_FOLDERS = tuple(LAYERS)
PUBLIC_FACE = {"decoder/decoder.h", "core/options.h", "output/output_image.h"}
CLIENT_FOLDERS = ("viewer", "tools")

# Each stage's record and the files that may write it. blocks/workers.cpp
# copies whole records into a worker thread's own (its snapshot), which is
# not a field's write and is allowed there alone.
WRITERS = {
    "error_state": {"core/errors.cpp"},
    "input_state": {"stream/byte_input.cpp", "stream/bit_reader.cpp", "stream/bit_reader.h"},
    "table_state": {"stream/markers.cpp"},
    "frame_state": {"stream/frame.cpp"},
    "scan_state": {"stream/frame.cpp"},
    "block_state": {"blocks/mcu.cpp", "blocks/entropy.cpp", "blocks/coefficient_store.cpp"},
    "store_state": {"blocks/coefficient_store.cpp"},
    "output_state": {"output/bitmap.cpp", "output/writer.cpp"},
    "worker_state": {"blocks/workers.cpp", "blocks/restart_intervals.cpp", "blocks/chunks.cpp"},
}
WHOLE_RECORD_COPIER = "blocks/workers.cpp"

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
ASSIGN = r"(?:=(?!=)|\+=|-=|\*=|/=|%=|\|=|&=|\^=|<<=|>>=|\+\+|--)"
FIELD = r"\.\w+(?:\[[^\]]*\])*(?:\.\w+(?:\[[^\]]*\])*)*"


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def source_files(top, folders):
    for folder in folders:
        path = os.path.join(top, folder)
        if not os.path.isdir(path):
            continue
        for name in sorted(os.listdir(path)):
            if name.endswith((".cpp", ".h")):
                yield f"{folder}/{name}"


def unit(path):
    return os.path.splitext(path)[0]


def layer(path):
    folder = path.split("/")[0]
    return LAYERS.get(folder)


def include_graph(top):
    """Arrows between units of the decoder: unit -> {unit: first file and line}."""
    arrows = {}
    for path in source_files(top, DECODER_FOLDERS):
        with open(os.path.join(top, path), encoding="utf-8") as f:
            text = f.read()
        for match in INCLUDE.finditer(text):
            target = match.group(1)
            if layer(target) is None or unit(target) == unit(path):
                continue
            line = text.count("\n", 0, match.start()) + 1
            arrows.setdefault(unit(path), {}).setdefault(unit(target), f"{path}:{line} includes {target}")
    return arrows


def cycles(arrows):
    """Strongly connected components of more than one unit (Tarjan)."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in arrows.get(v, {}):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    for v in sorted(arrows):
        if v not in index:
            visit(v)
    return found


def record_writes(path, text):
    """(record, line number, line) for each write of a stage's record in text."""
    for number, line in enumerate(strip_comments(text).split("\n"), 1):
        for record in WRITERS:
            if not re.search(rf"\b{record}\b", line):
                continue
            field_write = re.search(rf"(?<![\w.]){record}{FIELD}\s*{ASSIGN}", line) or re.search(
                rf"(?:\+\+|--)\s*{record}\.", line)
            # & as an address, not as a binary or logical and
            address = re.search(rf"(?:^|[(,={{;!?:]|\breturn)\s*&\s*{record}\.", line) or re.search(
                rf"\bmem(?:cpy|set|move)\s*\(\s*{record}\.", line)
            whole = re.search(rf"(?<![\w.]){record}\s*=(?!=)", line)
            if field_write or address or (whole and path != WHOLE_RECORD_COPIER):
                yield record, number, line.strip()


def main():
    top = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    problems = []

    arrows = include_graph(top)
    for source, targets in sorted(arrows.items()):
        for target, where in sorted(targets.items()):
            if layer(target + ".h") > layer(source + ".h"):
                problems.append(f"arrow up: {where}")
    for component in cycles(arrows):
        problems.append("include cycle: " + " -> ".join(component))

    for path in source_files(top, CLIENT_FOLDERS):
        with open(os.path.join(top, path), encoding="utf-8") as f:
            for target in INCLUDE.findall(f.read()):
                if layer(target) is not None and target not in PUBLIC_FACE:
                    problems.append(f"{path} includes {target}, which is inside the decoder")

    for path in source_files(top, DECODER_FOLDERS):
        with open(os.path.join(top, path), encoding="utf-8") as f:
            text = f.read()
        for record, number, line in record_writes(path, text):
            if path not in WRITERS[record]:
                problems.append(f"{path}:{number} writes {record}, whose writers are "
                                f"{', '.join(sorted(WRITERS[record]))}: {line}")

    for problem in problems:
        print(problem)
    units = len({unit(p) for p in source_files(top, DECODER_FOLDERS)})
    print(f"check_layers: {units} units, {sum(len(t) for t in arrows.values())} arrows, "
          f"{len(problems)} problem{'s' if len(problems) != 1 else ''}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
