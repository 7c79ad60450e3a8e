"""Lumatrol.ramp() on the real simulator: the steps and their spacing as the simulator's log shows them, a ramp
that the simulator's lost lock (SIGUSR1) stops where it says, and the ramps refused before anything is sent (cases
shared with lumatrolctl ramp's tests)."""

import pathlib
import signal
from datetime import datetime

import pytest

import lumatrol

UNIT = "127.0.0.219"
CASES = pathlib.Path(__file__).parents[1] / "data" / "ramp_cases.txt"


def steps(sim, keyword):
    return [(datetime.fromisoformat(time), text) for time, text in sim.logged("RX") if text.startswith(keyword)]


def test_steps_at_the_rate_given(start_sim):
    sim = start_sim(UNIT)
    with lumatrol.Lumatrol(UNIT) as unit:
        assert unit.ramp("optical", 2.55, rate=0.1) == 2.55
        assert unit.ramp("amplitude", 490, step=10, rate=50) == 490
    optical = steps(sim, "OpticalSP")
    assert [text for _, text in optical] == [f"OpticalSP {n}" for n in range(251, 256)]
    assert [text for _, text in steps(sim, "SetAmp")] == ["SetAmp 502", "SetAmp 492", "SetAmp 490"]
    # Each line is followed by a reading, and nothing else goes out.
    assert set(sim.received()) == {"Status", "Meas", *(text for _, text in optical), "SetAmp 502", "SetAmp 492",
                                   "SetAmp 490"}
    gaps = [(b - a).total_seconds() for (a, _), (b, _) in zip(optical, optical[1:])]
    assert all(0.06 <= gap <= 0.2 for gap in gaps), gaps
    assert abs(sum(gaps) - 0.4) <= 0.13, gaps


def test_lost_lock_stops_the_ramp_where_it_says(start_sim):
    sim = start_sim(UNIT)
    with lumatrol.Lumatrol(UNIT) as unit:
        steps_seen = []
        original = unit._exchange

        def exchange(line, *arguments, **keywords):
            if line.startswith("OpticalSP"):
                steps_seen.append(line)
                if len(steps_seen) == 3:
                    sim.process.send_signal(signal.SIGUSR1)
            return original(line, *arguments, **keywords)

        unit._exchange = exchange
        with pytest.raises(lumatrol.RampStopped) as stopped:
            unit.ramp("optical", 4, rate=0.2)
    last = steps(sim, "OpticalSP")[-1][1]
    assert stopped.value.value == int(last.split()[1]) / 100
    assert f"ramp optical: stopped at {stopped.value.value:.2f} V (from 2.50 V towards 4.00 V): " in str(stopped.value)
    assert "unit status" in str(stopped.value) or "out of lock" in str(stopped.value)
    assert len(steps_seen) < 150


def refused_cases():
    """The cases of tests/data/ramp_cases.txt, which lumatrolctl ramp's tests run too, as ramp()'s arguments."""
    for line in CASES.read_text().splitlines():
        if not line or line.startswith("#"):
            continue
        verdict, name, arguments = line.split("\t")
        words = arguments.split(" ")
        options = dict(zip(words[2::2], words[3::2]))
        keywords = {option.removeprefix("--"): value for option, value in options.items()}
        error = {"usage": lumatrol.UsageError, "range": lumatrol.OutOfRange}[verdict]
        yield pytest.param(words[0], words[1], keywords, error, id=name)


@pytest.mark.parametrize("name,to,keywords,error", refused_cases())
def test_what_a_ramp_refuses_sends_nothing(start_sim, name, to, keywords, error):
    sim = start_sim(UNIT)
    with lumatrol.Lumatrol(UNIT) as unit:
        with pytest.raises(error):
            unit.ramp(name, to, **keywords)
    assert sim.received() == []
