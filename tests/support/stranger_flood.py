"""A stranger's flood of the trigger port: connections opened from one
address and each closed once made, as fast as a few processes go, for the
trigger tests and the flood benchmark alike."""

import multiprocessing
import socket

from private_session import TRIGGER_PORT

# Processes opening and closing a stranger's connections without pause
# (threads would share one core).
FLOODERS = 2


def flood(address, source, stop, made):
    """Opens and closes a stranger's connections until told to stop."""
    count = 0
    while not stop.is_set():
        try:
            socket.create_connection((address, TRIGGER_PORT), timeout=1, source_address=(source, 0)).close()
        except OSError:
            continue
        count += 1
        if count % 100 == 0:
            with made.get_lock():
                made.value += 100
    with made.get_lock():
        made.value += count % 100


class StrangerFlood:
    """Connections from source to the trigger at address until end()."""

    def __init__(self, address, source):
        self.stop = multiprocessing.Event()
        self.made = multiprocessing.Value("q", 0)
        self.workers = [multiprocessing.Process(target=flood, args=(address, source, self.stop, self.made),
                                                daemon=True) for _ in range(FLOODERS)]
        for worker in self.workers:
            worker.start()

    def end(self):
        """Stops the flood; the connections it made."""
        self.stop.set()
        for worker in self.workers:
            worker.join(30)
        return self.made.value
