"""Settings snapshots from Python: the same file as lumatrolctl and the panel write (the shared file and cases
that tests/setpoints reads too), and snapshot -> change -> restore -> diff on the real simulator, with the
lines the unit heard checked one by one."""

import pathlib

import pytest
from conftest import lumatrolctl

import lumatrol
from lumatrol import snapshots

DATA = pathlib.Path(__file__).parents[1] / "data"
UNIT = "127.0.0.228"
STATUS = "Status, 0, c, 1, 050, 020, 250, 075, 040, 015, 080000000, 0, 0512"


def cases(kind):
    for line in (DATA / "snapshot_cases.txt").read_text().splitlines():
        fields = line.split("\t")
        if fields[0] == kind:
            yield fields[1:]


def status(text):
    return lumatrol.replies.decode_status(text.encode() + b"\xff", None)


def test_the_shared_file_is_read_and_written_back_byte_for_byte():
    shared = (DATA / "settings_snapshot.json").read_bytes()
    snapshot = snapshots.read_snapshot(shared)
    assert snapshots.snapshot_json(snapshot) == shared
    taken = snapshots.snapshot_of("LUMA100 FW 1.2.3", status(STATUS), snapshot.time)
    taken.not_read_back = {"phase": 90, "tune": 0}
    assert snapshots.snapshot_json(taken) == shared


@pytest.mark.parametrize("verdict,name,text", list(cases("read")), ids=[c[1] for c in cases("read")])
def test_files_are_checked_whole(verdict, name, text):
    if verdict == "ok":
        snapshots.read_snapshot(text.encode())
        return
    with pytest.raises(lumatrol.OutOfRange if verdict == "range" else lumatrol.SnapshotError):
        snapshots.read_snapshot(text.encode())


@pytest.mark.parametrize("status_text,text,lines", list(cases("plan")))
def test_restore_sends_what_differs_in_a_safe_order(status_text, text, lines):
    plan = snapshots.restore_plan(snapshots.read_snapshot(text.encode()), status(status_text))
    assert (" | ".join(plan) or "-") == lines


def test_snapshot_change_restore_diff_on_the_simulator(start_sim, tmp_path):
    sim = start_sim(UNIT)
    path = tmp_path / "bench.json"
    with lumatrol.Lumatrol(UNIT) as unit:
        unit.snapshot(path)
        # lumatrolctl reads the same file; the simulator serves one client at a time.
        unit.close()
        assert lumatrolctl("--host", UNIT, "diff", str(path))[:2] == (0, "")
        unit.set("optical", 3.1)
        unit.set("loop", "open")
        unit.set("amplitude", 100)
        assert unit.diff(path, tolerance={"amplitude": 412}) == [
            "optical: file 2.50 V, unit 3.10 V",
            "loop: file closed, unit open",
        ]
        before = len(sim.received())
        assert unit.restore(path, verify=True) == ["OpticalSP 250", "SetLoop c", "SetAmp 512"]
        assert sim.received()[before:] == ["Status", "OpticalSP 250", "SetLoop c", "SetAmp 512", "Status"]
        assert unit.diff(path) == []


def test_a_file_out_of_range_sends_nothing(start_sim, tmp_path):
    sim = start_sim(UNIT)
    path = tmp_path / "bad.json"
    path.write_text('{"format": "lumatrol-settings 1", "settings": {"optical": "2.00", "amplitude": "2000"}}')
    with lumatrol.Lumatrol(UNIT) as unit:
        with pytest.raises(lumatrol.OutOfRange, match="amplitude: 2000 is out of range"):
            unit.restore(path)
        with pytest.raises(lumatrol.SnapshotError):
            unit.restore(tmp_path / "missing.json")
    assert sim.received() == []
