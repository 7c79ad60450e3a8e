"""Every setting reaches the unit as exactly the line lumatrolctl sends for the same value; refused values
send nothing (checked on the real simulator's log); replies carry lumatrolctl's JSON names and values."""

import json

import pytest
from conftest import Sim, lumatrolctl

import lumatrol

UNIT = "127.0.0.220"

SETTINGS = [
    # name, value, the line the unit receives
    ("optical", 2.5, "OpticalSP 250"),
    ("optical", 2.555, "OpticalSP 256"),  # halves away from zero
    ("optical", 1.005, "OpticalSP 101"),  # as written, though the float holds 1.00499999...
    ("optical", 0.004, "OpticalSP 0"),
    ("optical", 5, "OpticalSP 500"),
    ("rf-level", 75, "RFSP 75"),
    ("rf-gain", 40, "RFGain 40"),
    ("phase", 180, "SetPhase 180"),
    ("prop-gain", 55, "setpropgain 55"),
    ("int-gain", 25, "setintgain 25"),
    ("frequency", 123.456, "SetFreq 123.456000"),
    ("frequency", 123.4564, "SetFreq 123.456000"),
    ("frequency", 123.4565, "SetFreq 123.457000"),
    ("frequency", 250, "SetFreq 250.000000"),
    ("frequency", 0.001, "SetFreq 0.001000"),
    ("amplitude", 1023, "SetAmp 1023"),
    ("phase-gain", 12.5, "PhaseGain 125"),
    ("phase-gain", 12.25, "PhaseGain 123"),
    ("phase-gain", 0.15, "PhaseGain 2"),
    ("tune", 10, "Tune 10"),
    ("tune", "off", "Tune 0"),
    ("loop", "open", "SetLoop o"),
    ("loop", "closed", "SetLoop c"),
    ("beam", "zero", "SetBeam 0"),
    ("beam", "first", "SetBeam 1"),
]

REFUSED = [
    # name, value, the message (lumatrolctl's, after "lumatrolctl: ")
    ("optical", 7, "set optical: 7 is out of range: 0.00 to 5.00 V"),
    ("optical", 5.005, "set optical: 5.005 is out of range: 0.00 to 5.00 V"),
    ("phase", 181, "set phase: 181 is out of range: 0 to 180 deg"),
    ("frequency", 250.0005, "set frequency: 250.0005 is out of range: 0.000 to 250.000 MHz"),
    ("amplitude", 1024, "set amplitude: 1024 is out of range: 0 to 1023"),
    ("phase-gain", 25.05, "set phase-gain: 25.05 is out of range: 0.0 to 25.0 %"),
    ("tune", 0, "set tune: 0 is out of range: 1 to 100 % or off"),
    ("loop", "half", 'set loop: "half" is not a value it takes: open or closed'),
    ("rf-level", "lots", 'set rf-level: "lots" is not a value it takes: 0 to 100 %'),
]


@pytest.fixture(scope="module")
def sim(tmp_path_factory):
    sim = Sim(UNIT, tmp_path_factory.mktemp("sim"))
    yield sim
    assert sim.stop() == 0


def setter(unit, name):
    return getattr(unit, "set_" + name.replace("-", "_"))


@pytest.mark.parametrize("name, value, line", SETTINGS, ids=[f"{n} {v}" for n, v, _ in SETTINGS])
def test_a_setting_sends_the_line_lumatrolctl_sends(sim, name, value, line):
    before = len(sim.received())
    with lumatrol.Lumatrol(UNIT) as unit:
        assert setter(unit, name)(value) == line
    # Each waits for the answer to a "?" behind the line: the unit has taken it in.
    assert sim.lines_after(before, 2) == [line, "?"]

    # lumatrolctl, given the value as Python writes it, sends the same line.
    status, out, err = lumatrolctl("--host", UNIT, "set", name, str(value))
    assert (status, out, err) == (0, "", "")
    assert sim.lines_after(before, 4) == [line, "?", line, "?"]


@pytest.mark.parametrize("name, value, message", REFUSED, ids=[f"{n} {v}" for n, v, _ in REFUSED])
def test_a_refused_value_sends_nothing(sim, name, value, message):
    before = len(sim.received())
    with lumatrol.Lumatrol(UNIT) as unit:
        with pytest.raises(lumatrol.OutOfRange) as refused:
            unit.set(name, value)
        assert str(refused.value) == message
        # The next request is the first thing the unit hears.
        unit.identify()
    assert sim.lines_after(before) == ["?"]

    status, out, err = lumatrolctl("--host", UNIT, "set", name, str(value))
    assert (status, out, err) == (3, "", f"lumatrolctl: {message}\n")
    assert sim.received()[before:] == ["?"]


def test_values_only_python_can_pass_are_refused_too(sim):
    before = len(sim.received())
    with lumatrol.Lumatrol(UNIT) as unit:
        for value in (-0.005, float("nan"), float("inf"), None, True, [2.5]):
            with pytest.raises(lumatrol.OutOfRange):
                unit.set_optical(value)
        with pytest.raises(ValueError, match='unknown setting "focus"'):
            unit.set("focus", 1)
        unit.identify()
    assert sim.lines_after(before) == ["?"]


@pytest.mark.parametrize(
    "call, message",
    [
        pytest.param(lambda unit: unit.set("power", 1), 'set: unknown setting "power"; the settings', id="set"),
        pytest.param(lambda unit: next(unit.readings(interval=-1)), "interval must be 0 seconds", id="readings"),
        pytest.param(
            lambda unit: lumatrol.Lumatrol(UNIT, timeout=0), "timeout must be above 0 seconds, not 0", id="timeout"
        ),
    ],
)
def test_a_call_the_module_cannot_take_is_its_own_error(sim, call, message):
    before = len(sim.received())
    with lumatrol.Lumatrol(UNIT) as unit:
        with pytest.raises(lumatrol.UsageError) as refused:
            call(unit)
        assert str(refused.value).startswith(message)
        # A ValueError as before, for the callers that catch one.
        assert isinstance(refused.value, lumatrol.LumatrolError) and isinstance(refused.value, ValueError)
        unit.identify()
    assert sim.lines_after(before) == ["?"]


def test_replies_carry_what_lumatrolctl_json_shows(sim):
    def without_time(record):
        return {key: value for key, value in record.items() if key != "time"}

    for command in ("identify", "status", "meas"):
        with lumatrol.Lumatrol(UNIT) as unit:
            ours = getattr(unit, command)().as_json()
        status, out, err = lumatrolctl("--host", UNIT, command, "--json")
        assert (status, err) == (0, "")
        theirs = json.loads(out)
        if command == "meas":  # a fresh reading each time: the same fields, not the same values
            assert sorted(ours) == sorted(theirs)
        else:
            assert without_time(ours) == without_time(theirs)
