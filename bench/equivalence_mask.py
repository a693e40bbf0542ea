#!/usr/bin/env python3
"""What bench/equivalence.sh masks before it compares two runs.

    equivalence_mask.py --peak-time FILE...

zeroes the time stamp of a PEAK chunk (version, then the time it was written, then the peaks) in
each RIFF, RF64 or AIFF file, as libsndfile writes one into a float result: the time of writing
says nothing of the result. Other files are left as they are.

    equivalence_mask.py SEEDS FILE...

masks, in what a batch without --seed wrote, everything that follows from the seed it drew,
so that two runs (each with its own seed) compare on what does not.

SEEDS are the seeds the run told, separated by commas (none: empty). In a manifest (JSON Lines,
or CSV when the name ends in .csv) the seed becomes "SEED" and every field whose value comes from a draw (the file mixed in, the values
drawn, the start, the result's length and clipped samples) becomes "drawn" where it has a value;
in a JSON summary the seed becomes "SEED" and the bytes and clipped counts "drawn". In any other
file (messages) the seed's digits become SEED and "N.N MB written" becomes "… MB written".
A line that is no JSON is left as it is, with the seed masked as text.
"""

import csv
import io
import json
import re
import struct
import sys
from pathlib import Path

DRAWN_RECORD = {
    "with", "gain_with_db", "at_seconds", "snr_db", "start_frame", "start_seconds", "frames",
    "seconds", "clipped",
}
DRAWN_SUMMARY = {"bytes", "clipped_samples", "clipped_files"}


def mask_text(text, seeds):
    for seed in seeds:
        text = re.sub(r"\b%s\b" % re.escape(seed), "SEED", text)
    return re.sub(r"\([0-9]+\.[0-9] MB written", "(… MB written", text)


def mask_object(value, drawn):
    if not isinstance(value, dict):
        return value
    for key in value:
        if key == "seed" and value[key] is not None:
            value[key] = "SEED"
        elif key in drawn and value[key] is not None:
            value[key] = "drawn"
    return value


def mask_json_lines(text, seeds, drawn):
    lines = []
    for line in text.split("\n"):
        try:
            record = json.loads(line)
        except ValueError:
            lines.append(mask_text(line, seeds))
            continue
        lines.append(json.dumps(mask_object(record, drawn), separators=(",", ":")))
    return "\n".join(lines)


def mask_csv(text):
    rows = list(csv.reader(io.StringIO(text, newline="")))
    if not rows:
        return text
    header = rows[0]
    out = io.StringIO(newline="")
    writer = csv.writer(out, lineterminator="\r\n")
    writer.writerow(header)
    for row in rows[1:]:
        writer.writerow(
            [
                ("SEED" if name == "seed" else "drawn") if value and name in DRAWN_RECORD | {"seed"}
                else value
                for name, value in zip(header, row)
            ]
        )
    return out.getvalue()


def zero_peak_time(path):
    """Zeroes the 4 bytes of time of every PEAK chunk at the top level of a RIFF/RF64/AIFF file."""
    data = bytearray(path.read_bytes())
    if data[:4] in (b"RIFF", b"RF64"):
        size_format = "<I"
    elif data[:4] == b"FORM":
        size_format = ">I"
    else:
        return
    at = 12
    changed = False
    while at + 8 <= len(data):
        tag = bytes(data[at : at + 4])
        (size,) = struct.unpack(size_format, data[at + 4 : at + 8])
        if tag == b"PEAK" and at + 16 <= len(data):
            data[at + 12 : at + 16] = b"\0\0\0\0"
            changed = True
        at += 8 + size + (size & 1)
    if changed:
        with open(path, "r+b") as file:
            file.write(data)


def main():
    if sys.argv[1] == "--peak-time":
        for name in sys.argv[2:]:
            zero_peak_time(Path(name))
        return
    seeds = [told for told in sys.argv[1].split(",") if told]
    for name in sys.argv[2:]:
        path = Path(name)
        text = path.read_bytes().decode("utf-8", "surrogateescape")
        if name.lower().endswith(".csv"):
            text = mask_csv(text)
        elif name.endswith(".jsonl"):
            text = mask_json_lines(text, seeds, DRAWN_RECORD)
        elif name.endswith(".json"):
            text = mask_json_lines(text, seeds, DRAWN_SUMMARY)
        else:
            text = mask_text(text, seeds)
        path.write_bytes(text.encode("utf-8", "surrogateescape"))


if __name__ == "__main__":
    main()
