"""The server the facility's way: registered with tango_admin in a real Tango database (MariaDB and DataBaseds
from Debian, on loopback), its change and archive events subscribed for over a minute, State among them, and
read through Debian's Taurus. The other suites use a file database or none."""

import signal
import time

import pytest
import tango
from processes import Process, program, wait_until
from tangodatabase import TangoDatabase
from test_events import Events

ADDRESS = "127.0.0.251"  # the simulator, MariaDB, DataBaseds and the server, each on a port of its own
ORB_PORT = 45450
INSTANCE = "facility"
DEVICE = "lab/lumatrol/1"
# Longer than the archive period (60 s), so a value that held still is archived again, and far longer than
# the 12 s subscriptions live without a database.
SUBSCRIBED_SECONDS = 65


@pytest.fixture
def database(tmp_path):
    started = TangoDatabase(ADDRESS, tmp_path)
    yield started
    started.stop()


def test_registered_events_live_on_and_taurus_reads(database, start_sim, monkeypatch):
    sim = start_sim(ADDRESS)
    database.register(f"lumatrol-tango/{INSTANCE}", DEVICE, ADDRESS)
    monkeypatch.setenv("TANGO_HOST", database.tango_host)
    server = Process([program("LUMATROL_TANGO"), INSTANCE, "-ORBendPoint", f"giop:tcp:{ADDRESS}:{ORB_PORT}"],
                     ["ready"])
    try:
        device = tango.DeviceProxy(f"tango://{database.tango_host}/{DEVICE}")
        wait_until(lambda: device.state() == tango.DevState.ON, "the registered device ON")
        subscriptions = {
            "State change": Events(device, "State", tango.EventType.CHANGE_EVENT),
            "State archive": Events(device, "State", tango.EventType.ARCHIVE_EVENT),
            "Status archive": Events(device, "Status", tango.EventType.ARCHIVE_EVENT),
            "OpticalLevel change": Events(device, "OpticalLevel", tango.EventType.CHANGE_EVENT),
            "OpticalLevel archive": Events(device, "OpticalLevel", tango.EventType.ARCHIVE_EVENT),
            "Frequency archive": Events(device, "Frequency", tango.EventType.ARCHIVE_EVENT),
        }
        try:
            started = time.monotonic()
            sim.process.send_signal(signal.SIGUSR1)
            wait_until(lambda: tango.DevState.ALARM in subscriptions["State archive"].seen(), "State ALARM archived")
            sim.process.send_signal(signal.SIGUSR2)
            wait_until(lambda: subscriptions["State archive"].seen()[-1] == tango.DevState.ON, "State ON archived")
            remaining = SUBSCRIBED_SECONDS - (time.monotonic() - started)
            time.sleep(max(0.0, remaining))  # the point: time passing with the subscriptions held
            readings = len(subscriptions["OpticalLevel change"].seen())
            wait_until(lambda: len(subscriptions["OpticalLevel change"].seen()) > readings,
                       "change events still coming after a minute")
            errors = {name: events.errors for name, events in subscriptions.items() if events.errors}
            assert not errors, errors
            # The frequency held still: archived at the start and again once the archive period ran out.
            assert len(subscriptions["Frequency archive"].seen()) >= 2, subscriptions["Frequency archive"].seen()
            assert subscriptions["State change"].seen()[:1] == [tango.DevState.ON]
            assert tango.DevState.ALARM in subscriptions["State change"].seen()
        finally:
            for events in subscriptions.values():
                events.close()

        import taurus  # Debian's python3-taurus, through the database as a facility's GUI reads
        from taurus.core.units import UR

        level = taurus.Attribute(f"tango://{database.tango_host}/{DEVICE}/OpticalLevel").read()
        assert level.rvalue.units == UR.volt and 0 < level.rvalue.to("mV").magnitude <= 5000, level.rvalue
        assert taurus.Attribute(f"tango://{database.tango_host}/{DEVICE}/State").read().rvalue == tango.DevState.ON
    finally:
        assert server.stop() == 0, "".join(server.lines)
