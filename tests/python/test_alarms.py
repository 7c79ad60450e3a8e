"""The alarm rules: the table every program's evaluator is run through, and the simulator losing its lock."""

import os
import pathlib
import signal

import pytest

import lumatrol

CASES = pathlib.Path(__file__).parents[1] / "data" / "alarm_cases.txt"
UNIT = "127.0.0.225"


def cases():
    case = None
    for line in CASES.read_text().split("\n"):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        if line.startswith("case "):
            case = (line[5:], [], [])
            yield case
        elif line == "paced":
            pass  # the module's evaluator counts silence by the clock too
        elif line.startswith("=> "):
            case[2].append(line[3:])
        else:
            case[1].append(line)


def feed(alarms, event):
    words = event.split(" ")
    t = int(words[0]) / 1000
    what = words[1:]
    if what[:2] == ["link", "up"]:
        return alarms.link_up(t)
    if what[:2] == ["link", "closed"]:
        return alarms.link_closed(t)
    if what[:2] == ["link", "down"]:
        return alarms.link_down(t, " ".join(what[2:]))
    if what[0] == "settings":
        return alarms.settings(t, what[1] == "closed", float(what[2]))
    if what[0] == "reading":
        return alarms.reading(t, float(what[1]), what[2])
    if what[0] == "tick":
        return alarms.tick(t)
    if what[0] == "unanswered":
        return alarms.unanswered(t)
    if what == ["polling", "resumed"]:
        return alarms.polling_resumed(t)
    raise ValueError(event)


@pytest.mark.parametrize("name, events, expected", [pytest.param(*c, id=c[0]) for c in cases()])
def test_the_table(name, events, expected):
    alarms = lumatrol.Alarms()
    seen = []
    for event in events:
        for change in feed(alarms, event):
            assert change.text
            seen.append(f"{round(change.time * 1000)} {'raised' if change.active else 'cleared'} {change.kind}")
    assert seen == expected


@pytest.mark.parametrize("band, hysteresis", [(0.10, 0.10), (0.05, 0.20)])
def test_a_hysteresis_as_wide_as_the_band_is_refused(band, hysteresis):
    # Out of lock could never end: the programs' options refuse it too.
    with pytest.raises(lumatrol.UsageError, match="narrower than the band"):
        lumatrol.AlarmLimits(band_v=band, hysteresis_v=hysteresis)


def test_a_unit_that_loses_its_lock(start_sim):
    sim = start_sim(UNIT)
    alarms = lumatrol.Alarms(lumatrol.AlarmLimits(delay_s=0.5))
    with lumatrol.Lumatrol(UNIT) as unit:
        watching = alarms.watch(unit, interval=0.05)
        # A unit just started needs a moment to reach its set point; then its lock is lost for real.
        for _ in range(60):
            unit.meas()
        assert unit.meas().optical_v == pytest.approx(2.5, abs=0.05)
        os.kill(sim.process.pid, signal.SIGUSR1)
        for change in watching:
            if change.kind == lumatrol.alarms.OUT_OF_LOCK:
                assert change.active
                assert change.text.startswith("out of lock: optical ")
                break
        os.kill(sim.process.pid, signal.SIGUSR2)
        for change in watching:
            if change.kind == lumatrol.alarms.OUT_OF_LOCK:
                assert not change.active
                break
