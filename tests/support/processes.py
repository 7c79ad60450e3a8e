"""The real programs as the Python test suites start them: lumatrol-sim and lumatrol-hub on loopback.

ctest passes the built programs in the environment (tests/python/CMakeLists.txt, tests/tango/CMakeLists.txt)
and puts this folder on PYTHONPATH. Every suite listens on addresses of its own (tests/support/loopback.h lists
them), so suites can run side by side on port 2101.
"""

import os
import signal
import subprocess
import threading
import time

import pytest

# Far longer than anything here takes; only a fault reaches it.
WAIT_SECONDS = 10


def program(variable):
    path = os.environ.get(variable)
    if not path:
        pytest.exit(f"{variable} is not set: run these tests through ctest", returncode=2)
    return path


def wait_until(condition, what):
    deadline = time.monotonic() + WAIT_SECONDS
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"gave up waiting for {what}")
        time.sleep(0.01)


class Process:
    """A program started in the background whose stderr is collected line by line as it comes."""

    def __init__(self, arguments, ready):
        self.arguments = arguments
        self.lines = []
        self.process = subprocess.Popen(
            arguments, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True
        )
        threading.Thread(target=self._collect, daemon=True).start()
        for text in ready:
            wait_until(lambda: self.saw(text) or self.process.poll() is not None, f"{text!r} from {arguments}")
            assert self.saw(text), f"{arguments[0]} did not start: {''.join(self.lines)}"

    def _collect(self):
        for line in self.process.stderr:
            self.lines.append(line)

    def saw(self, text):
        return any(text in line for line in self.lines)

    def stop(self):
        """SIGTERM, and the exit status."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(WAIT_SECONDS)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        return self.process.returncode


class Sim(Process):
    """lumatrol-sim on one loopback address, logging every line it receives to a file of its own."""

    def __init__(self, address, directory, *options):
        self.address = address
        self.log_path = directory / f"sim-{address}.log"
        ready = ["listening on "] + (["pty "] if "--pty" in options else [])
        super().__init__(
            [program("LUMATROL_SIM"), "--address", address, "--log", str(self.log_path), *options], ready
        )

    def received(self, channel="tcp"):
        """The command lines the unit received on the channel so far, in order."""
        return [text for _, text in self.logged("RX", channel)]

    def sent(self, channel="tcp"):
        """The replies the unit sent on the channel so far, in order, as the log shows them."""
        return [text for _, text in self.logged("TX", channel)]

    def logged(self, direction, channel="tcp"):
        """(local time as logged, text) of every line received (RX) or sent (TX) on the channel."""
        marker = f" {channel} {direction} "
        text = self.log_path.read_text(errors="replace") if self.log_path.exists() else ""
        return [tuple(line.split(marker, 1)) for line in text.splitlines() if marker in line]

    def lines_after(self, before, count=1, channel="tcp"):
        """The next `count` lines received after the first `before`, once they are there."""
        wait_until(lambda: len(self.received(channel)) >= before + count, f"{count} more lines at the unit")
        return self.received(channel)[before:]


class Hub(Process):
    """lumatrol-hub in front of a simulator, serving on one loopback address."""

    def __init__(self, address, unit_address, *options):
        super().__init__(
            [program("LUMATROL_HUB"), "--unit", unit_address, "--listen", address, *options],
            [f"listening on {address}:2101", "unit up"],
        )


@pytest.fixture
def start_sim(tmp_path):
    """Starts simulators, start_sim(address, *options); every one still running is stopped afterwards."""
    started = []

    def start(address, *options):
        sim = Sim(address, tmp_path, *options)
        started.append(sim)
        return sim

    yield start
    for sim in started:
        sim.stop()


@pytest.fixture
def start_hub():
    started = []

    def start(address, unit_address, *options):
        hub = Hub(address, unit_address, *options)
        started.append(hub)
        return hub

    yield start
    for hub in started:
        assert hub.stop() == 0, "".join(hub.lines)
