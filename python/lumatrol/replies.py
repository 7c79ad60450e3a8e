"""The unit's three replies as typed values, named and scaled as lumatrolctl's JSON names them.

The decodings read the frames as lumatrolctl does: fields are separated by a comma and one more byte, numbers
are fixed-width, zero-padded slices from the front of a field, and a slice that is not a number reads as 0.
"""

import re
from dataclasses import asdict, dataclass
from datetime import datetime

from .errors import ReplyCutShort

_INTEGER = re.compile(rb"\s*[+-]?[0-9]+\s*")
_REAL = re.compile(rb"\s*[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)\s*")


def iso_time(time):
    """ISO 8601 in UTC with milliseconds, as lumatrolctl writes times: 2026-12-16T09:37:21.705Z."""
    return time.strftime("%Y-%m-%dT%H:%M:%S.") + f"{time.microsecond // 1000:03d}Z"


class _Reply:
    def as_json(self):
        """The reply as lumatrolctl --json prints it: the same keys and values, time as ISO 8601 text."""
        record = asdict(self)
        record["time"] = iso_time(self.time)
        return record


@dataclass(frozen=True)
class Identity(_Reply):
    identity: str  # "LUMA100 FW 1.2.3", as the panel's window title shows it
    time: datetime  # when the reply arrived, UTC


@dataclass(frozen=True)
class Status(_Reply):
    """The unit's settings. Fields 1 and 11 carry nothing the panel reads: they are kept as the unit sent them."""

    field_1: str
    loop: str  # "open" or "closed"
    beam: str  # "zero" or "first"
    prop_gain_pct: int
    int_gain_pct: int
    optical_v: float  # the optical set point
    rf_level_pct: int  # the closed loop's RF level
    rf_gain_pct: int  # the open loop's RF gain
    phase_gain_pct: float
    frequency_mhz: float
    field_11: str
    amplitude: int
    time: datetime


@dataclass(frozen=True)
class Reading(_Reply):
    """One measurement: what the Meas reply said and when it arrived."""

    optical_v: float
    rf_level_pct: int
    phase_deg: int
    status: str  # the unit's status byte: "0" is OK, anything else an error
    time: datetime

    @property
    def ok(self):
        return self.status == "0"


class _Fields:
    """Walks a reply's fields as the panel does; a reply that runs out of fields is cut short."""

    def __init__(self, text, keyword, count):
        self.text = text
        self.rest = text
        self.keyword = keyword
        self.count = count
        self.reached = 0

    def reach(self, field):
        """Steps to the field (1 is the first after the keyword), which must be the next one."""
        comma = self.rest.find(b",")
        if comma < 0:
            raise ReplyCutShort(
                f"the unit's {self.keyword} reply ended after field {self.reached} of {self.count}", self.text
            )
        self.rest = self.rest[comma + 2 :]
        self.reached = field

    def first_byte(self):
        return self.rest[:1]

    def take_byte(self):
        """The first byte, taken off: only it counts, the rest of its field is passed over."""
        byte, self.rest = self.rest[:1], self.rest[1:]
        return byte

    def raw(self):
        """The field as the unit sent it, up to the next comma."""
        return printable(self.rest.split(b",", 1)[0])


def _integer(width):
    def read(fields):
        piece = fields.rest[:width]
        return int(piece) if _INTEGER.fullmatch(piece) else 0

    return read


def _real(width):
    def read(fields):
        piece = fields.rest[:width]
        return float(piece) if _REAL.fullmatch(piece) else 0.0

    return read


def _walk(text, keyword, layout):
    """The values of a reply's fields, read from field 1 on with one reader each."""
    fields = _Fields(text, keyword, len(layout))
    values = []
    for field, read in enumerate(layout, start=1):
        fields.reach(field)
        values.append(read(fields))
    return values


_STATUS_LAYOUT = [
    _Fields.raw,  # field 1
    _Fields.take_byte,  # loop: "c" closed, anything else open
    _integer(1),  # beam order
    _integer(3),  # proportional gain
    _integer(3),  # integral gain
    _integer(3),  # optical set point, hundredths of a volt
    _integer(3),  # closed-loop RF level
    _integer(3),  # open-loop RF gain
    _real(3),  # phase gain, tenths of a percent
    _real(9),  # frequency, Hz
    _Fields.raw,  # field 11
    _integer(4),  # amplitude
]
_MEAS_LAYOUT = [_Fields.first_byte, _integer(3), _integer(3), _integer(3)]


def printable(data):
    """Printable ASCII as it is; every other byte, and the backslash, as \\xNN (as lumatrolctl shows them)."""
    return "".join(chr(b) if 0x20 <= b <= 0x7E and b != 0x5C else f"\\x{b:02X}" for b in data)


def _steps(value, scale):
    """value * scale to the nearest whole number, halves away from zero."""
    scaled = abs(value) * scale
    whole = int(scaled + 0.5)
    return whole if value >= 0 else -whole


def decode_identity(text, time):
    # The identity and the nine bytes after it, from offset 3, printable characters only.
    return Identity("".join(chr(b) for b in text[3:19] if 0x20 <= b <= 0x7E), time)


def decode_status(text, time):
    (field_1, loop, order, prop_gain, int_gain, optical, rf_level, rf_gain, phase_gain, frequency_hz, field_11,
     amplitude) = _walk(text, "Status", _STATUS_LAYOUT)
    return Status(
        field_1=field_1,
        loop="closed" if loop == b"c" else "open",
        beam="zero" if order == 0 else "first",
        prop_gain_pct=prop_gain,
        int_gain_pct=int_gain,
        optical_v=optical / 100,
        rf_level_pct=rf_level,
        rf_gain_pct=rf_gain,
        # In the steps of the panel's fields, reckoned as lumatrolctl reckons them.
        phase_gain_pct=_steps(phase_gain / 10, 10) / 10,
        frequency_mhz=_steps(frequency_hz / 1e6, 1000) / 1000,
        field_11=field_11,
        amplitude=amplitude,
        time=time,
    )


def decode_meas(text, time):
    status, optical, rf_level, phase = _walk(text, "Meas", _MEAS_LAYOUT)
    return Reading(
        optical_v=round(optical / 100, 2),
        rf_level_pct=rf_level,
        phase_deg=phase,
        status=printable(status or b"\0"),
        time=time,
    )
