#!/usr/bin/env bash
# The release ZIP that release.sh makes holds exactly the program, the
# READMEs, the guide, the licence, the list of build tools, the controller
# scripts and the monitoring files, each under its name in the release's
# folder, as they are in the source, the scripts runnable where Linux
# unpacks them.
# Usage: release_zip_test.sh WINDOWS_BUILD_DIR SOURCE_DIR
set -euo pipefail
windows=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
fail() { echo "FAILED: $*" >&2; exit 1; }

(cd "$source_dir" && DIAL_BUILD_ROOT=$(dirname "$windows") scripts/release.sh >/dev/null)
zips=("$(dirname "$windows")"/release/DialServer-*-win64.zip)
((${#zips[@]} == 1)) && [ -f "${zips[0]}" ] || fail "release.sh made no single ZIP: ${zips[*]}"

python3 - "${zips[0]}" "$source_dir" <<'PYTHON'
import os, sys, zipfile
path, source = sys.argv[1], sys.argv[2]
folder = os.path.basename(path)[:-len(".zip")]
# The guide keeps its folders, in the byte order of its paths.
guide = sorted((os.path.relpath(os.path.join(root, name), source) for root, _, names in os.walk(os.path.join(source, "docs"))
                for name in names), key=lambda name: name.encode())
copied = tuple(["docs/", "controller/", "monitoring/"])
expected = ["DialServer.exe", "README.md", "README.zh-CN.md", *guide, "LICENSE", "BUILD-TOOLS.txt",
            "controller/new-address.sh", "controller/new-address.py", "controller/New-Address.ps1",
            "monitoring/dialserver-rules.yml", "monitoring/dialserver-dashboard.json", "monitoring/alertmanager.yml",
            "monitoring/dialserver.tmpl"]
if not os.path.exists(os.path.join(source, "README.zh-CN.md")):
    expected.remove("README.zh-CN.md")
with zipfile.ZipFile(path) as archive:
    names = archive.namelist()
    wanted = [f"{folder}/{name}" for name in expected]
    if names != wanted:
        sys.exit(f"FAILED: the ZIP holds {names}, not {wanted}")
    for name in expected:
        entry = archive.getinfo(f"{folder}/{name}")
        mode = (entry.external_attr >> 16) & 0o777
        runnable = name.endswith((".exe", ".sh", ".py"))
        if mode != (0o755 if runnable else 0o644):
            sys.exit(f"FAILED: {name} has mode {mode:o}")
        if name.startswith(copied):
            with open(os.path.join(source, name), "rb") as file:
                if archive.read(entry) != file.read():
                    sys.exit(f"FAILED: {name} in the ZIP differs from the source's")
print(f"{path}: {len(names)} files as expected")
PYTHON
