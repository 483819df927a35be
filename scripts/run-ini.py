#!/usr/bin/env python3
"""Writes into the run's Zeb417.ini what a simulated bench needs, keeping the rest of the file.

Usage: run-ini.py INI BENCH NAME=PTY...

The bench file declares it in lines "#run SECTION LINE [KEY=VALUE ...]": the link of SECTION
(e.g. ModBusZEB) goes on the pty of the simulator's line LINE at that line's speed, and each
KEY=VALUE (e.g. search=1-7, or search="1, 3, 5") is written as it stands. The simulator reads those lines as comments.
"""
import shlex
import sys


def bench_needs(bench_path, ptys):
    text = [raw.split() for raw in open(bench_path, encoding="utf-8")]
    speeds = {w[1]: w[3] for w in text if len(w) >= 4 and w[0] == "line" and w[3].isdigit()}
    wanted = {}
    for words in text:
        if words[:1] == ["#run"]:
            words = shlex.split(" ".join(words))  # a value with blanks is quoted: search="1, 3, 5"
        if len(words) >= 3 and words[0] == "#run":
            section, line = words[1], words[2]
            if line not in ptys:
                sys.exit(f"run: {bench_path}: '#run {section} {line}' names no line of the bench")
            keys = {"ComPort": ptys[line]}
            if line in speeds:
                keys["ComSpeed"] = speeds[line]
            for pair in words[3:]:
                key, _, value = pair.partition("=")
                keys[key] = value
            wanted[section] = keys
    return wanted


def read_lines(path):
    try:
        data = open(path, "rb").read()
    except FileNotFoundError:
        return []
    try:
        return data.decode("utf-8-sig").splitlines()
    except UnicodeDecodeError:  # an older file in Windows-1251
        return data.decode("cp1251").splitlines()


def merged(lines, wanted):
    by_lower = {section.lower(): section for section in wanted}
    out, section, done = [], None, set()

    def flush(section):
        for key, value in wanted.get(by_lower.get(section), {}).items():
            if (section, key.lower()) not in done:
                out.append(f"{key}={value}")
                done.add((section, key.lower()))

    for line in lines:
        stripped = line.strip()
        if stripped.startswith("[") and stripped.endswith("]"):
            flush(section)
            section = stripped[1:-1].strip().lower()
        elif section in by_lower and "=" in stripped:
            key = stripped.split("=", 1)[0].strip()
            keys = wanted[by_lower[section]]
            match = [k for k in keys if k.lower() == key.lower()]
            if match:
                line = f"{match[0]}={keys[match[0]]}"
                done.add((section, key.lower()))
        out.append(line)
    flush(section)
    present = {l.strip()[1:-1].strip().lower() for l in lines if l.strip().startswith("[")}
    for name, keys in wanted.items():
        if name.lower() not in present:
            out.append(f"[{name}]")
            flush(name.lower())
    return out


def main():
    ini, bench = sys.argv[1], sys.argv[2]
    ptys = dict(arg.split("=", 1) for arg in sys.argv[3:])
    wanted = bench_needs(bench, ptys)
    out = merged(read_lines(ini), wanted)
    open(ini, "w", encoding="utf-8").write("\n".join(out) + "\n")
    for section, keys in wanted.items():
        print(f"run: [{section}] " + ", ".join(f"{k}={v}" for k, v in keys.items()))


if __name__ == "__main__":
    main()
