"""Settings snapshots: the file every program writes and reads (lumatrolctl snapshot, restore and diff, the
panel's Save and Restore settings), with the same checks, the same restore order and the same comparison.

One JSON object, keys sorted, indented by four spaces, ended by a line break: "format" ("lumatrol-settings
1"), "unit" (the identity), "time" (ISO 8601 UTC with milliseconds), "settings" (every setting the Status reply
carries, by lumatrolctl's names, as text in the control's units) and "not-read-back" (phase and tune, which
the unit does not report: the panel's last values, or null).
"""

import json
import os
import tempfile
from dataclasses import dataclass, field
from datetime import datetime, timezone

from .errors import OutOfRange, SnapshotError
from .replies import iso_time
from .setpoints import SETTINGS, _decimal

FORMAT = "lumatrol-settings 1"
FILE_LIMIT_BYTES = 64 * 1024
NOT_READ_BACK = ["phase", "tune"]
READ_BACK = [name for name in SETTINGS if name not in NOT_READ_BACK]
# What goes first when it goes down, and last when it goes up (see restore_plan).
_DRIVING = ["optical", "rf-level", "rf-gain", "amplitude", "prop-gain", "int-gain", "phase-gain"]
_ENTRIES = {"format", "unit", "time", "settings", "not-read-back"}


@dataclass
class Snapshot:
    unit: str = ""
    time: datetime = None
    settings: dict = field(default_factory=dict)  # name -> steps, as SETTINGS[name].steps() gives them
    not_read_back: dict = field(default_factory=dict)  # "phase", "tune" -> steps or None


def _scaled(value, decimals):
    scaled = abs(value) * 10**decimals
    whole = int(scaled + 0.5)
    return whole if value >= 0 else -whole


# The settings a ramp takes: those the unit reports as numbers.
RAMPABLE = [name for name in READ_BACK if SETTINGS[name].minimum is not None]


def status_steps(status):
    """The settings a Status reply carries, in steps (unchecked: a unit may report beyond a control's range)."""
    return {
        "optical": _scaled(status.optical_v, 2),
        "rf-level": status.rf_level_pct,
        "rf-gain": status.rf_gain_pct,
        "prop-gain": status.prop_gain_pct,
        "int-gain": status.int_gain_pct,
        "frequency": _scaled(status.frequency_mhz, 3),
        "amplitude": status.amplitude,
        "phase-gain": _scaled(status.phase_gain_pct, 1),
        "loop": SETTINGS["loop"].words[status.loop],
        "beam": SETTINGS["beam"].words[status.beam],
    }


def value_text(name, steps):
    """The value as the file holds it: "2.50", "80.000", "closed", "off"."""
    setting = SETTINGS[name]
    numeric = setting.minimum is not None and setting.minimum <= steps <= setting.maximum
    for word, word_steps in setting.words.items():
        if word_steps == steps and not numeric:
            return word
    return setting._fixed(steps)


def describe(name, steps):
    """As lumatrolctl diff shows it: "2.50 V", "closed"."""
    text = value_text(name, steps)
    unit = SETTINGS[name].unit
    return f"{text} {unit}" if unit and text not in SETTINGS[name].words else text


def snapshot_of(identity, status, time=None):
    """A snapshot of a Status reply; phase and tune unknown."""
    return Snapshot(identity, time or datetime.now(timezone.utc), status_steps(status), dict.fromkeys(NOT_READ_BACK))


def snapshot_json(snapshot):
    """The file's bytes, the same as every other program writes for the same snapshot."""
    document = {
        "format": FORMAT,
        "unit": snapshot.unit,
        "time": iso_time(snapshot.time.astimezone(timezone.utc)),
        "settings": {name: value_text(name, steps) for name, steps in snapshot.settings.items()},
        "not-read-back": {
            name: None if steps is None else value_text(name, steps) for name, steps in snapshot.not_read_back.items()
        },
    }
    return (json.dumps(document, indent=4, sort_keys=True, ensure_ascii=False) + "\n").encode("utf-8")


def _steps_of(name, value):
    if isinstance(value, bool) or not isinstance(value, (str, int, float)):
        raise SnapshotError(f'{name}: not a value (give it as text, e.g. "{value_text(name, _example(name))}")')
    try:
        return SETTINGS[name].steps(value)
    except OutOfRange:
        range_text = SETTINGS[name].range_text()
        if SETTINGS[name].minimum is not None and _decimal(value) is not None:
            raise OutOfRange(f"{name}: {value} is out of range: {range_text}") from None
        raise OutOfRange(f'{name}: "{value}" is not a value it takes: {range_text}') from None


def _example(name):
    setting = SETTINGS[name]
    return setting.minimum if setting.minimum is not None else next(iter(setting.words.values()))


def read_snapshot(data):
    """The snapshot in the file's bytes, checked whole: OutOfRange for a value its setting would not take,
    SnapshotError for anything else that is not as the module's help says."""
    if len(data) > FILE_LIMIT_BYTES:
        raise SnapshotError(f"larger than a snapshot can be ({FILE_LIMIT_BYTES // 1024} KiB)")
    try:
        root = json.loads(data)
    except (ValueError, UnicodeDecodeError) as error:
        raise SnapshotError(f"not JSON: {error}") from None
    if not isinstance(root, dict):
        raise SnapshotError("not a JSON object")
    if root.get("format") != FORMAT:
        raise SnapshotError(f'not a settings snapshot (its "format" is not "{FORMAT}")')
    for key in root:
        if key not in _ENTRIES:
            raise SnapshotError(f'unknown entry "{key}"')
    snapshot = Snapshot()
    unit = root.get("unit", "")
    if not isinstance(unit, str):
        raise SnapshotError('"unit" is not text')
    snapshot.unit = unit
    if "time" in root:
        try:
            snapshot.time = datetime.fromisoformat(str(root["time"]).replace("Z", "+00:00"))
        except ValueError:
            raise SnapshotError('"time" is not an ISO 8601 time') from None
    settings = root.get("settings")
    not_read_back = root.get("not-read-back", {})
    if not isinstance(settings, dict) or not isinstance(not_read_back, dict):
        raise SnapshotError('"settings" or "not-read-back" is not an object')
    for name, value in settings.items():
        if name not in READ_BACK:
            raise SnapshotError(f'"settings": "{name}" is no setting the unit reports')
        snapshot.settings[name] = _steps_of(name, value)
    for name, value in not_read_back.items():
        if name not in NOT_READ_BACK:
            raise SnapshotError(f'"not-read-back": "{name}" is not a set point the unit keeps to itself')
        snapshot.not_read_back[name] = None if value is None else _steps_of(name, value)
    return snapshot


def load(path):
    """read_snapshot() of a file; SnapshotError when it cannot be read."""
    try:
        with open(path, "rb") as file:
            data = file.read(FILE_LIMIT_BYTES + 1)
    except OSError as error:
        raise SnapshotError(f"cannot read {path}: {error.strerror}") from None
    return read_snapshot(data)


def save(path, snapshot):
    """Writes the file whole or not at all."""
    directory = os.path.dirname(os.path.abspath(path))
    try:
        with tempfile.NamedTemporaryFile("wb", dir=directory, delete=False) as file:
            file.write(snapshot_json(snapshot))
        os.replace(file.name, path)
    except OSError as error:
        raise SnapshotError(f"cannot write {path}: {error.strerror}") from None


def restore_plan(snapshot, status):
    """The lines that bring the unit to the snapshot, none for a setting it has: first the driving settings
    that go down, then frequency, phase, beam and tune, then the loop mode, last the driving ones that go up."""
    now = status_steps(status)
    down, between, mode, up = [], [], [], []
    for name in SETTINGS:
        wanted = snapshot.not_read_back.get(name) if name in NOT_READ_BACK else snapshot.settings.get(name)
        if wanted is None or now.get(name) == wanted:
            continue
        line = SETTINGS[name].command(wanted)
        if name == "loop":
            mode.append(line)
        elif name not in _DRIVING:
            between.append(line)
        elif wanted < now[name]:
            down.append(line)
        else:
            up.append(line)
    return down + between + mode + up


def differences(snapshot, status, tolerances=None):
    """One line per setting the unit has otherwise than the file, beyond its tolerance (name -> value in the
    setting's units): "optical: file 2.50 V, unit 2.60 V"."""
    tolerance_steps = {}
    for name, value in (tolerances or {}).items():
        if name not in READ_BACK or SETTINGS[name].minimum is None:
            raise OutOfRange(f'--tolerance: "{name}" is no setting the unit reports')
        number = _decimal(value)
        if number is None or number < 0:
            raise OutOfRange(f"tolerance {name}: needs a value 0 or more, not {value}")
        tolerance_steps[name] = int(number.scaleb(SETTINGS[name].decimals))
    now = status_steps(status)
    lines = []
    for name in SETTINGS:
        if name not in snapshot.settings:
            continue
        wanted = snapshot.settings[name]
        if name in ("loop", "beam"):
            if now[name] != wanted:
                lines.append(f"{name}: file {_word(name, wanted)}, unit {_word(name, now[name])}")
        elif abs(now[name] - wanted) > tolerance_steps.get(name, 0):
            lines.append(f"{name}: file {describe(name, wanted)}, unit {describe(name, now[name])}")
    return lines


def _word(name, steps):
    return next(word for word, value in SETTINGS[name].words.items() if value == steps)
