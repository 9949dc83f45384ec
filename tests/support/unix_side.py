"""The Unix side of a program under Wine, read from /proc: its process, the
Wine server of its prefix, their CPU time, descriptors and memory. Wine's
own handle count reads 0, so descriptors are what tells a leak here."""

import os


def unix_process(folder):
    """The Unix process of the program started from folder."""
    # Wine shows the path that started it, here a Unix one.
    needle = os.path.join(folder, "DialServer.exe").encode()
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as file:
                if file.read().startswith(needle + b"\0"):
                    return int(pid)
        except OSError:
            continue
    return None


def wine_server(prefix):
    """The Wine server of the session's prefix, which holds the Unix side
    of every socket of the session's programs."""
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/comm") as file:
                if not file.read().strip().startswith("wineserver"):
                    continue
            with open(f"/proc/{pid}/environ", "rb") as file:
                if f"WINEPREFIX={prefix}".encode() in file.read().split(b"\0"):
                    return int(pid)
        except OSError:
            continue
    return None


def cpu_ms(pid):
    with open(f"/proc/{pid}/stat") as file:
        fields = file.read().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])
    return ticks * 1000 / os.sysconf("SC_CLK_TCK")


def descriptors(pid):
    """All open descriptors, and those that are sockets."""
    names = os.listdir(f"/proc/{pid}/fd")
    sockets = 0
    for name in names:
        try:
            if os.readlink(f"/proc/{pid}/fd/{name}").startswith("socket:"):
                sockets += 1
        except OSError:
            pass
    return len(names), sockets


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as file:
        for line in file:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0
