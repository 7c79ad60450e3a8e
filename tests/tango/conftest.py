"""Fixtures of the Tango device's tests: the real lumatrol-tango with a file database or none, the real
simulator and hub on loopback, and Debian's PyTango as the client.

ctest passes the built programs in the environment (tests/tango/CMakeLists.txt). The suites' loopback
addresses are in tests/support/loopback.h.
"""

import pathlib

import pytest
import tango
from processes import Process, program, start_hub, start_sim, wait_until  # noqa: F401 (fixtures)

ORB_PORT = 45450
SERVER_INSTANCE = "test"


def answers(proxy):
    try:
        proxy.ping()
        return True
    except tango.DevFailed:
        return False


class TangoServer(Process):
    """lumatrol-tango serving its devices at one loopback address, from a file database that gives each
    device's Address property (devices maps a device name to its Address), or without one (-nodb)."""

    def __init__(self, address, directory, devices=None, nodb_devices=None):
        self.address = address
        arguments = [program("LUMATROL_TANGO"), SERVER_INSTANCE]
        if nodb_devices:
            arguments += ["-nodb", "-dlist", ",".join(nodb_devices)]
        else:
            database = directory / f"tango-{address}.db"
            lines = [f"lumatrol-tango/{SERVER_INSTANCE}/DEVICE/Lumatrol: " + ", ".join(f'"{d}"' for d in devices)]
            lines += [f"{device}->Address: {unit}" for device, unit in devices.items()]
            database.write_text("\n".join(lines) + "\n")
            arguments.append(f"-file={database}")
        arguments += ["-ORBendPoint", f"giop:tcp:{address}:{ORB_PORT}"]
        super().__init__(arguments, ["ready"])

    def proxy(self, device):
        """A client of the device, once the device answers it. A client process that talked to an earlier
        server at this end point finds that connection gone at its first call, and cppTango 10 then lets a
        second pass before it connects again (API_CantConnectToDevice, "The connection request was delayed")."""
        proxy = tango.DeviceProxy(f"tango://{self.address}:{ORB_PORT}/{device}#dbase=no")
        wait_until(lambda: answers(proxy), f"{device} to answer at {self.address}:{ORB_PORT}")
        return proxy

    def children(self):
        """The processes the server started, by their command lines."""
        found = []
        for stat in pathlib.Path("/proc").glob("[0-9]*/stat"):
            try:
                fields = stat.read_text().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == self.process.pid:
                found.append((stat.parent / "cmdline").read_bytes().replace(b"\0", b" ").decode(errors="replace"))
        return found

    def stop(self):
        """SIGTERM, and the exit status; a server that started processes of its own would leave them behind."""
        assert self.children() == [], f"lumatrol-tango started {self.children()}"
        return super().stop()


@pytest.fixture
def start_server(tmp_path):
    """Starts lumatrol-tango servers; each must stop on SIGTERM with status 0 and leave no process behind."""
    started = []

    def start(address, **options):
        server = TangoServer(address, tmp_path, **options)
        started.append(server)
        return server

    yield start
    for server in started:
        assert server.stop() == 0, "".join(server.lines)


# What the unit's replies carry, as the device's attributes read it: (attribute, Status field, value of the
# field's text). The enumerations count their labels: LoopMode Open 0, Closed 1; BeamOrder Zero 0, First 1.
STATUS_FIELDS = [
    ("LoopMode", 2, lambda text: 1 if text[0] == "c" else 0),
    ("BeamOrder", 3, lambda text: 0 if text[0] in "0" or not text[0].isdigit() else 1),
    ("ProportionalGain", 4, int),
    ("IntegralGain", 5, int),
    ("OpticalSetPoint", 6, lambda text: int(text) / 100),
    ("RFLevelSetPoint", 7, int),
    ("RFGain", 8, int),
    ("PhaseGain", 9, lambda text: int(text) / 10),
    ("Frequency", 10, lambda text: int(text) / 1e6),
    ("Amplitude", 12, int),
]

QUERIES = ("?", "Status", "Meas")


def last_status(sim):
    """The fields of the last Status reply the simulator sent, counted from 1 after the keyword."""
    replies = [text for text in sim.sent() if text.startswith("Status")]
    assert replies, "the simulator sent no Status reply"
    return replies[-1].split(", ")


def meas_readings(sim):
    """Every reading the simulator sent: (optical in hundredths of a volt, RF %, phase, status byte)."""
    readings = set()
    for text in sim.sent():
        fields = text.split(", ")
        if fields[0] == "Meas" and len(fields) == 5:
            readings.add((int(fields[2]), int(fields[3]), int(fields[4]), fields[1]))
    return readings


def settings_received(sim, since):
    """The setting commands the simulator received after its first `since` lines (queries left out)."""
    return [line for line in sim.received()[since:] if line not in QUERIES]


def wait_for_state(device, state):
    wait_until(lambda: device.state() == state, f"{device.name()} {state}, it is {device.state()}: {device.status()}")
