"""The settings that `set` changes, with lumatrolctl's names, units, ranges and rounding.

A value becomes a whole number of the panel control's steps (hundredths of a volt for the optical set point,
thousandths of a MHz for the frequency, tenths of a percent for the phase gain, one for the rest), rounded to
the nearest step with halves away from zero, and the step count becomes the line the panel sends.
"""

import numbers
import re
from dataclasses import dataclass
from decimal import ROUND_HALF_UP, Decimal

from .errors import OutOfRange

_NUMBER_TEXT = re.compile(r"[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)")


@dataclass(frozen=True)
class SetPoint:
    name: str  # as lumatrolctl set names it: "optical"
    unit: str  # "V", "%", "deg", "MHz", or empty
    decimals: int  # the decimals the panel's control keeps
    minimum: int  # the range in steps; None for a setting that takes words only
    maximum: int
    words: dict  # words taken instead of a number, and what each stands for in the line
    command: object  # steps -> the line the panel sends, without its CR LF

    def line(self, value):
        """The line the panel sends for the value; raises OutOfRange for one its control would not take."""
        return self.command(self.steps(value))

    def range_text(self):
        """As lumatrolctl gives it: 0.00 to 5.00 V, 1 to 100 % or off, open or closed."""
        if self.minimum is None:
            return " or ".join(self.words)
        text = f"{self._fixed(self.minimum)} to {self._fixed(self.maximum)}"
        if self.unit:
            text += f" {self.unit}"
        return "".join([text] + [f" or {word}" for word in self.words])

    def steps(self, value):
        """The value in steps; raises OutOfRange, with lumatrolctl's message, for one the control would not take."""
        if isinstance(value, str) and value.lower() in self.words:
            return self.words[value.lower()]
        steps = None if self.minimum is None else whole_steps(value, self.decimals)
        if steps is None:
            raise OutOfRange(f'set {self.name}: "{value}" is not a value it takes: {self.range_text()}')
        if not self.minimum <= steps <= self.maximum:
            raise OutOfRange(f"set {self.name}: {value} is out of range: {self.range_text()}")
        return steps

    def value_of(self, steps):
        """Steps back in the setting's units: an int for a whole-number control, else a float."""
        return steps if self.decimals == 0 else float(Decimal(steps).scaleb(-self.decimals))

    def _fixed(self, steps):
        return f"{Decimal(steps).scaleb(-self.decimals):.{self.decimals}f}"


# Far beyond every range, and short enough to round exactly.
_TOO_LARGE = Decimal(10) ** 15


def _decimal(value):
    """The value as an exact decimal: text as typed, a float as the shortest text that reads back as it."""
    if isinstance(value, bool):
        return None
    if isinstance(value, str):
        number = Decimal(value) if _NUMBER_TEXT.fullmatch(value) else None
    elif isinstance(value, (Decimal, numbers.Integral)):
        number = Decimal(value if isinstance(value, Decimal) else int(value))
    elif isinstance(value, numbers.Real):
        number = Decimal(repr(float(value)))
    else:
        return None
    if number is None or not number.is_finite():
        return None
    return number.copy_sign(1).min(_TOO_LARGE).copy_sign(number)


def whole_steps(value, decimals):
    """A value as whole steps of 10^-decimals, halves away from zero; None for one that is no number."""
    number = _decimal(value)
    if number is None:
        return None
    return int(number.scaleb(decimals).quantize(Decimal(1), rounding=ROUND_HALF_UP))


def _frequency(steps):
    # MHz with six decimals, from whole kHz.
    return f"SetFreq {steps // 1000}.{steps % 1000:03d}000"


def _table():
    rows = [
        # name, unit, decimals, minimum, maximum, words, command
        ("optical", "V", 2, 0, 500, {}, lambda steps: f"OpticalSP {steps}"),
        ("rf-level", "%", 0, 0, 100, {}, lambda steps: f"RFSP {steps}"),
        ("rf-gain", "%", 0, 0, 100, {}, lambda steps: f"RFGain {steps}"),
        ("phase", "deg", 0, 0, 180, {}, lambda steps: f"SetPhase {steps}"),
        ("prop-gain", "%", 0, 0, 100, {}, lambda steps: f"setpropgain {steps}"),
        ("int-gain", "%", 0, 0, 100, {}, lambda steps: f"setintgain {steps}"),
        ("frequency", "MHz", 3, 0, 250000, {}, _frequency),
        ("amplitude", "", 0, 0, 1023, {}, lambda steps: f"SetAmp {steps}"),
        ("phase-gain", "%", 1, 0, 250, {}, lambda steps: f"PhaseGain {steps}"),
        ("tune", "%", 0, 1, 100, {"off": 0}, lambda steps: f"Tune {steps}"),
        ("loop", "", 0, None, None, {"open": "o", "closed": "c"}, lambda letter: f"SetLoop {letter}"),
        ("beam", "", 0, None, None, {"zero": 0, "first": 1}, lambda order: f"SetBeam {order}"),
    ]
    return {row[0]: SetPoint(*row) for row in rows}


SETTINGS = _table()
