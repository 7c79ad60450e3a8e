"""lumatrolctl's JSON lines read back with Debian's pandas, as a lab's analysis would: every line says what it is,
so the readings are picked out by their kind, with the types their fields keep."""

import signal
import subprocess

import pandas

from conftest import program
from processes import wait_until

UNIT = "127.0.0.229"


def test_readings_and_alarms_apart_by_their_kind(start_sim, tmp_path):
    sim = start_sim(UNIT)
    path = tmp_path / "run.jsonl"
    monitor = subprocess.Popen(
        [program("LUMATROLCTL"), "--host", UNIT, "monitor", "--alarms", "--alarm-delay", "0.3",
         "--unit-name", "bench 3", "--output", str(path)],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
    )
    try:
        wait_until(lambda: path.exists() and path.stat().st_size > 0, "the first readings")
        sim.process.send_signal(signal.SIGUSR1)
        wait_until(lambda: '"out of lock"' in path.read_text(), "the out-of-lock alarm on file")
    finally:
        monitor.send_signal(signal.SIGTERM)
        assert monitor.wait(10) == 0

    records = pandas.read_json(path, lines=True)
    assert set(records["kind"]) == {"reading", "alarm"}
    readings = records[records["kind"] == "reading"].dropna(axis="columns", how="all")
    alarms = records[records["kind"] == "alarm"].dropna(axis="columns", how="all")
    assert len(readings) > 0 and len(alarms) > 0

    # The readings alone have the readings' columns, whole numbers as such, and say which unit they are of.
    assert {"optical_v", "rf_level_pct", "phase_deg", "status", "status_code"} <= set(readings.columns)
    assert "alarm" not in readings.columns
    status_codes = readings["status_code"].astype("int64")
    assert set(status_codes) <= {0, 1}
    assert (status_codes == readings["status"].astype("int64")).all()
    assert set(readings["unit_name"]) == {"bench 3"}
    assert set(readings["model"]) == {"LUMA100"} and set(readings["firmware"].astype(str)) == {"1.2.3"}
    assert readings["optical_v"].dtype == "float64"

    # The alarms carry their own columns and no reading's.
    assert "optical_v" not in alarms.columns
    assert "out of lock" in set(alarms["alarm"])
    assert set(alarms["unit_name"]) == {"bench 3"}
