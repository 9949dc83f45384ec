#!/usr/bin/env python3
"""Writes a ZIP whose bytes depend only on the files' contents, their order
and one given time: every entry gets that time, fixed permissions and no
extra fields, so the same files give the same ZIP on any machine."""

import argparse
import os
import time
import zipfile

# ZIP times cannot go back before 1980.
EARLIEST = 315532800


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--time", type=int, required=True, help="seconds since 1970 (UTC) for every entry")
    parser.add_argument("--folder", required=True, help="the folder in the ZIP that holds the files")
    parser.add_argument("zip", help="the ZIP to write")
    parser.add_argument(
        "files",
        nargs="+",
        help="the files, in the order they go in: PATH goes in by its base name, NAME=PATH as NAME (a path below the folder)",
    )
    args = parser.parse_args()

    date_time = time.gmtime(max(args.time, EARLIEST))[:6]
    partial = args.zip + ".partial"
    with zipfile.ZipFile(partial, "w") as archive:
        for given in args.files:
            # NAME=PATH, unless a file has that whole text for its name.
            name, _, path = given.partition("=") if "=" in given and not os.path.exists(given) else ("", "", given)
            name = name or os.path.basename(path)
            entry = zipfile.ZipInfo(f"{args.folder}/{name}", date_time)
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.create_system = 3  # Unix, so that the permissions below are read
            mode = 0o755 if path.endswith(".exe") else 0o644
            entry.external_attr = (0o100000 | mode) << 16
            with open(path, "rb") as source:
                archive.writestr(entry, source.read(), compresslevel=9)
    os.replace(partial, args.zip)


if __name__ == "__main__":
    main()
