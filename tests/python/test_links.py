"""The link to the real simulator: time-outs, a unit that goes away and comes back, the serial port."""

import os
import sys

import pytest

import lumatrol

UNIT = "127.0.0.221"
NOBODY = "127.0.0.222"  # nothing ever listens here


def test_a_silent_unit_times_out_and_the_link_carries_on(start_sim):
    sim = start_sim(UNIT, "--ignore-identity")
    with lumatrol.Lumatrol(UNIT, timeout=0.3) as unit:
        with pytest.raises(lumatrol.UnitTimeout) as silent:
            unit.identify()
        assert str(silent.value).startswith('the unit did not answer "?" within 300 ms (it may serve one TCP')
        assert unit.meas().ok
    assert sim.received() == ["?", "Meas"]


def test_a_meas_reply_with_status_byte_question_mark_is_a_reading(start_sim):
    start_sim(UNIT, "--status-byte", "?")
    with lumatrol.Lumatrol(UNIT) as unit:
        reading = unit.meas()
        assert (reading.status, reading.ok) == ("?", False)
        assert unit.identify().identity == "LUMA100 FW 1.2.3"


def test_a_query_takes_the_first_reply_after_it_and_no_later_one(start_sim):
    # The first Meas is answered with five frames at once, each carrying its number as phase.
    start_sim(UNIT, "--flood", "5")
    with lumatrol.Lumatrol(UNIT) as unit:
        first, second = unit.meas(), unit.meas()
    assert (first.phase_deg, first.optical_v) == (1, 0.0)
    assert second.optical_v > 1, "a frame of the first answer was taken for the second"


def test_a_unit_that_stops_is_a_link_error_and_the_link_comes_back(start_sim):
    sim = start_sim(UNIT)
    with lumatrol.Lumatrol(UNIT, timeout=0.5) as unit:
        assert unit.meas().ok
        assert sim.stop() == 0
        for _ in range(2):
            with pytest.raises(lumatrol.LinkError, match="refused the connection: no unit listens there"):
                unit.meas()
        start_sim(UNIT)
        assert unit.status().loop == "closed"


def test_a_link_dropped_while_waiting_is_a_link_error_and_comes_back(start_sim):
    sim = start_sim(UNIT, "--drop-after", "1", "--ignore-identity")
    with lumatrol.Lumatrol(UNIT) as unit:
        with pytest.raises(lumatrol.LinkError, match="^the unit closed the connection$"):
            unit.identify()
        assert unit.meas().ok
    assert sim.received() == ["?", "Meas"]


def test_nothing_listening_is_a_link_error():
    with pytest.raises(lumatrol.LinkError) as refused:
        lumatrol.Lumatrol(NOBODY, timeout=0.5)
    assert str(refused.value) == f"{NOBODY}:2101 refused the connection: no unit listens there"


def test_the_unit_on_its_serial_port(start_sim, tmp_path):
    port = tmp_path / "ttyLUMA"
    sim = start_sim(UNIT, "--pty", str(port))
    with lumatrol.Lumatrol.serial(str(port)) as unit:
        assert unit.identify().identity == "LUMA100 FW 1.2.3"
        assert unit.set_optical(3.1) == "OpticalSP 310"
        assert unit.status().optical_v == 3.1
        assert unit.meas().ok
    assert sim.received("pty") == ["?", "OpticalSP 310", "?", "Status", "Meas"]


def test_serial_port_failures(tmp_path, monkeypatch):
    with pytest.raises(lumatrol.LinkError, match=f"^{tmp_path}/ttyNONE: no such serial port$"):
        lumatrol.Lumatrol.serial(str(tmp_path / "ttyNONE"))
    monkeypatch.setitem(sys.modules, "serial", None)  # as where python3-serial is not installed
    with pytest.raises(lumatrol.LinkError, match="sudo apt install python3-serial"):
        lumatrol.Lumatrol.serial(str(tmp_path / "ttyNONE"))


def test_the_version_is_the_projects():
    assert lumatrol.__version__ == os.environ["LUMATROL_PROJECT_VERSION"]
