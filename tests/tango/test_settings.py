"""Reads and writes through the real lumatrol-tango and Debian's PyTango, straight to the real simulator and
through the real hub: reads equal what the simulator sent, each write reaches it as the panel's line followed
by a Status, a refused write sends nothing."""

import math

import pytest
import tango
from conftest import STATUS_FIELDS, last_status, meas_readings, settings_received, wait_for_state
from processes import wait_until

SIM = "127.0.0.230"
HUB = "127.0.0.231"
SERVER = "127.0.0.232"
DEVICE = "lab/lumatrol/1"


@pytest.fixture(params=["direct", "hub"])
def unit(request, start_sim, start_hub, start_server):
    """(simulator, device) with the device ON, its Address the simulator's or the hub's in front of it."""
    sim = start_sim(SIM)
    address = SIM
    if request.param == "hub":
        start_hub(HUB, SIM)
        address = HUB
    device = start_server(SERVER, devices={DEVICE: address}).proxy(DEVICE)
    wait_for_state(device, tango.DevState.ON)
    return sim, device


def test_reads_equal_what_the_simulator_sent(unit):
    sim, device = unit
    status = last_status(sim)
    names = [name for name, _, _ in STATUS_FIELDS]
    for (name, field, value), read in zip(STATUS_FIELDS, device.read_attributes(names)):
        assert read.quality == tango.AttrQuality.ATTR_VALID, name
        assert read.value == pytest.approx(value(status[field])), f"{name} from Status field {field}"

    # One request reads one reading: the four values come from the same Meas reply.
    optical, rf, phase, unit_status = device.read_attributes(["OpticalLevel", "RFLevel", "Phase", "UnitStatus"])
    reading = (round(optical.value * 100), rf.value, phase.value, unit_status.value)
    assert reading in meas_readings(sim)
    assert device.read_attribute("Identity").value == "LUMA100 FW 1.2.3"
    assert device.status().startswith("LUMA100 FW 1.2.3 at 127.0.0.23"), device.status()


# Units, display formats and the panel's ranges, as a Tango client's GUI shows them.
CONFIGURATIONS = [
    ("OpticalLevel", "V", "%4.2f", "Not specified", "Not specified"),
    ("OpticalSetPoint", "V", "%.2f", "0.00", "5.00"),
    # Percent has no unit Debian 12's Taurus reads: the label says it (see test_conventions.py).
    ("RFLevelSetPoint", "", "%d", "0", "100"),
    ("PhaseSetPoint", "deg", "%d", "0", "180"),
    ("Frequency", "MHz", "%.3f", "0.000", "250.000"),
    ("PhaseGain", "", "%.1f", "0.0", "25.0"),
    ("Amplitude", "", "%d", "0", "1023"),
    ("Tune", "", "%d", "0", "100"),
]


def test_attributes_carry_units_formats_and_ranges(unit):
    _, device = unit
    for name, unit_text, display, minimum, maximum in CONFIGURATIONS:
        config = device.get_attribute_config(name)
        assert (config.unit, config.format, config.min_value, config.max_value) == (
            unit_text,
            display,
            minimum,
            maximum,
        ), name
    assert list(device.get_attribute_config("LoopMode").enum_labels) == ["Open", "Closed"]
    assert list(device.get_attribute_config("BeamOrder").enum_labels) == ["Zero", "First"]


# (attribute, value written, the line the unit receives, the value read back afterwards): the lines of
# lumatrolctl's set for the same values.
WRITES = [
    ("OpticalSetPoint", 3.1, "OpticalSP 310", 3.1),
    ("OpticalSetPoint", 2.555, "OpticalSP 256", 2.56),
    ("RFLevelSetPoint", 60, "RFSP 60", 60),
    ("RFGain", 30, "RFGain 30", 30),
    ("PhaseSetPoint", 45, "SetPhase 45", 45),
    ("ProportionalGain", 40, "setpropgain 40", 40),
    ("IntegralGain", 10, "setintgain 10", 10),
    ("Frequency", 123.4564, "SetFreq 123.456000", 123.456),
    ("Amplitude", 700, "SetAmp 700", 700),
    ("PhaseGain", 12.5, "PhaseGain 125", 12.5),
    ("Tune", 10, "Tune 10", 10),
    ("Tune", 0, "Tune 0", 0),
    ("LoopMode", 0, "SetLoop o", 0),
    ("BeamOrder", 0, "SetBeam 0", 0),
    ("LoopMode", 1, "SetLoop c", 1),
    ("BeamOrder", 1, "SetBeam 1", 1),
]


# The unit's Status does not carry them: they read back the value last written through the device.
WRITE_ONLY = {"PhaseSetPoint", "Tune"}


def test_each_write_reaches_the_unit_as_the_panels_line(unit):
    sim, device = unit
    for name, value, line, read_back in WRITES:
        before = len(sim.received())
        device.write_attribute(name, value)
        wait_until(lambda: settings_received(sim, before), f"{line} at the unit")
        assert settings_received(sim, before) == [line], f"{name} = {value}"
        sent = sim.received()[before:]
        wait_until(lambda: "Status" in sim.received()[before + sent.index(line) :], f"Status after {line}")
        if name in WRITE_ONLY:
            assert device.read_attribute(name).value == read_back, f"{name} read back as the value written"
        else:
            wait_until(
                lambda: device.read_attribute(name).value == pytest.approx(read_back),
                f"{name} read back as {read_back}",
            )


# Outside the panel's ranges, or no value at all: refused before anything is sent.
REFUSED = [
    ("OpticalSetPoint", 5.01),
    ("OpticalSetPoint", -0.01),
    ("RFGain", 101),
    ("PhaseSetPoint", 181),
    ("Amplitude", 1024),
    ("PhaseGain", 25.1),
    ("Frequency", 250.001),
    ("Frequency", math.nan),
    ("Tune", -1),
    ("LoopMode", 2),
]


def test_a_refused_write_raises_and_sends_nothing(unit):
    sim, device = unit
    before = len(sim.received())
    for name, value in REFUSED:
        with pytest.raises(tango.DevFailed) as refused:
            device.write_attribute(name, value)
        assert name in str(refused.value), str(refused.value)
    # The unit hears the next setting as the first since the refused ones.
    device.write_attribute("Amplitude", 600)
    wait_until(lambda: settings_received(sim, before), "SetAmp 600 at the unit")
    assert settings_received(sim, before) == ["SetAmp 600"]
