"""The device as Tango's generic tools expect it: labels and units they show, the unit's settings in the write
fields, the alarm rules as OutOfLock, Deviation and qualities, archive events of State and Status, events of the
set points written only; read through Debian's Taurus as well as PyTango."""

import signal

import tango
from conftest import wait_for_state
from processes import wait_until
from test_events import Events

ADDRESS = "127.0.0.250"  # the simulator on port 2101, the server's ORB on its own port
DEVICE = "lab/lumatrol/1"


def test_generic_clients_see_labels_units_and_the_units_settings(start_sim, start_server):
    sim = start_sim(ADDRESS)
    device = start_server(ADDRESS, devices={DEVICE: ADDRESS}).proxy(DEVICE)
    wait_for_state(device, tango.DevState.ON)

    labels = {name: device.get_attribute_config(name).label for name in device.get_attribute_list()}
    assert labels["OpticalSetPoint"] == "Optical set point" and labels["OutOfLock"] == "Out of lock", labels
    assert all(label != name or " " not in name for name, label in labels.items())
    deviation = device.get_attribute_config("Deviation")
    assert (deviation.unit, deviation.alarms.min_alarm, deviation.alarms.max_alarm) == ("V", "-0.10", "0.10")

    # The write fields show what the unit reports, before any client wrote: the simulator's own settings.
    for name, unit_value in (("Frequency", 80.0), ("Amplitude", 512), ("PhaseGain", 1.5), ("LoopMode", 1)):
        wait_until(lambda: device.read_attribute(name).w_value == unit_value, f"{name}'s write value {unit_value}")
    # A change from elsewhere (the simulator's own Status) reaches the write field too.
    device.write_attribute("Amplitude", 300)
    wait_until(lambda: device.read_attribute("Amplitude").value == 300, "Amplitude 300 from the unit")
    assert device.read_attribute("Amplitude").w_value == 300
    sim.stop()


def test_the_alarm_rules_as_attributes_qualities_and_events(start_sim, start_server):
    sim = start_sim(ADDRESS)
    device = start_server(ADDRESS, devices={DEVICE: ADDRESS}).proxy(DEVICE)
    wait_for_state(device, tango.DevState.ON)
    states = Events(device, "State", tango.EventType.ARCHIVE_EVENT)
    statuses = Events(device, "Status", tango.EventType.ARCHIVE_EVENT)
    tune = Events(device, "Tune", tango.EventType.CHANGE_EVENT)
    lock = Events(device, "OutOfLock", tango.EventType.CHANGE_EVENT)
    try:
        assert device.read_attribute("OutOfLock").value is False
        assert device.read_attribute("OpticalLevel").quality == tango.AttrQuality.ATTR_VALID
        assert abs(device.read_attribute("Deviation").value) < 0.1

        sim.process.send_signal(signal.SIGUSR1)
        wait_until(lambda: device.read_attribute("OutOfLock").value, "OutOfLock true once the lock is lost")
        level = device.read_attribute("OpticalLevel")
        assert level.quality == tango.AttrQuality.ATTR_ALARM
        deviation = device.read_attribute("Deviation")
        assert deviation.quality == tango.AttrQuality.ATTR_ALARM and deviation.value < -0.1, deviation
        wait_until(lambda: tango.DevState.ALARM in states.seen(), "an archive event of State ALARM")
        wait_until(lambda: True in lock.seen(), "a change event of OutOfLock true")

        sim.process.send_signal(signal.SIGUSR2)
        wait_until(lambda: not device.read_attribute("OutOfLock").value, "OutOfLock false once the lock is back")
        wait_until(lambda: states.seen()[-1] == tango.DevState.ON, "an archive event of State ON again")
        assert any("out of lock" in status for status in statuses.seen()), statuses.seen()

        # A set point the unit does not report: its write is the event.
        device.write_attribute("Tune", 42)
        wait_until(lambda: 42 in tune.seen(), "a change event of Tune with the value written")
        assert lock.seen()[-1] is False
        assert not states.errors + statuses.errors + tune.errors + lock.errors
    finally:
        for events in (states, statuses, tune, lock):
            events.close()
        sim.stop()


def test_every_unit_reads_in_taurus(start_sim, start_server):
    from taurus.core.units import UR  # Debian's python3-taurus, whose pint parses the units

    start_sim(ADDRESS)
    device = start_server(ADDRESS, devices={DEVICE: ADDRESS}).proxy(DEVICE)
    units = {name: device.get_attribute_config(name).unit for name in device.get_attribute_list()}
    assert (units["OpticalLevel"], units["Phase"], units["Frequency"]) == ("V", "deg", "MHz")
    for name, unit in units.items():
        if unit:  # an empty unit is unitless (pint 0.24, Debian 13, takes no None for it)
            UR.parse_units(unit)  # raises on a unit Taurus would show unitless with a warning
        assert "%" not in unit, (name, unit)
    assert device.get_attribute_config("RFLevel").label == "RF level (%)"
