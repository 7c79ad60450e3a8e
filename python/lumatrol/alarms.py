"""The alarm rules that the panel, lumatrolctl, the hub and the Tango server raise, for Python scripts.

tests/data/alarm_cases.txt holds the rules as a table of cases; the C++ evaluator and this one are both run
through it.

    alarms = lumatrol.Alarms()
    with lumatrol.Lumatrol("127.0.0.1") as unit:
        for change in alarms.watch(unit):      # readings at the unit's pace, its set points once a second
            print(change.text)                 # "out of lock: optical 1.23 V, set point 2.50 V (...)"
"""

import time
from dataclasses import dataclass

from .errors import UsageError

OUT_OF_LOCK = "out of lock"
UNIT_STATUS = "unit status"
UNIT_SILENT = "unit silent"
LINK_LOST = "link lost"

# Times are seconds in floating point: 2.1 - 0.1 must count as the 2 s it stands for.
_TIME_SLACK = 1e-9

# The order the active alarms are listed in: the worst first.
_LISTED = (LINK_LOST, UNIT_SILENT, OUT_OF_LOCK, UNIT_STATUS)


@dataclass(frozen=True)
class Limits:
    """Out of lock: further than band_v from the set point for longer than delay_s, clear again once closer than
    band_v - hysteresis_v. Silent: no reading for silent_s while the link is up and the script asks (0: only a
    question left unanswered makes it silent)."""

    band_v: float = 0.10
    hysteresis_v: float = 0.02
    delay_s: float = 2.0
    silent_s: float = 1.0

    def __post_init__(self):
        # As the programs' --alarm-hysteresis: out of lock could never end otherwise.
        if not self.hysteresis_v < self.band_v:
            raise UsageError(
                f"hysteresis_v: must be narrower than the band ({self.band_v:g} V), or out of lock never ends"
            )


@dataclass(frozen=True)
class Transition:
    kind: str  # out of lock, unit status, unit silent, link lost
    active: bool  # raised (True) or cleared (False)
    time: float  # seconds, on the caller's clock
    text: str  # one line with the figures


def _status_text(status):
    return status if " " <= status <= "~" else f"\\x{ord(status):02x}"


def _volts(value):
    return f"{value:.2f} V"


class Alarms:
    """Takes what a script learns about the unit, each with its time in seconds on one clock of the caller's
    choice, and returns the alarms that start or end. Time only moves forward: a step back counts as no time
    passing. Call tick() when no reading comes, so that a delay or a silence can run out. Out of lock is judged
    on live readings only: not while the link is down or the unit is silent, nor on a reading older than
    silent_s; its delay starts again when readings resume."""

    def __init__(self, limits=Limits()):
        self.limits = limits
        self._active = {}
        self._now = None
        self._link_up = False
        self._closed_loop = None
        self._set_point = 0.0
        self._optical = None  # None until a reading comes on the present link
        self._last_reading = 0.0
        self._asking_since = 0.0  # the link up, or the polling resumed
        self._outside_since = None

    # --- What is known ---------------------------------------------------------------------------------------

    def active(self):
        """The active alarms' texts, the worst first."""
        return [self._active[kind] for kind in _LISTED if kind in self._active]

    def is_active(self, kind):
        return kind in self._active

    # --- What happens ----------------------------------------------------------------------------------------

    def settings(self, t, closed_loop, set_point_v):
        out = []
        t = self._advance(t)
        self._closed_loop = closed_loop
        self._set_point = set_point_v
        self._check_lock(out, t)
        return out

    def reading(self, t, optical_v, status):
        out = []
        t = self._advance(t)
        # Readings resume after the link came back or the unit was silent: nobody knows what the level did
        # meanwhile, so the delay starts again with this one.
        if self._optical is None or UNIT_SILENT in self._active:
            self._outside_since = None
        self._optical = optical_v
        self._last_reading = t
        if UNIT_SILENT in self._active:
            self._clear(out, UNIT_SILENT, t, "unit answers again")
        if status != "0":
            self._raise(out, UNIT_STATUS, t, f"unit status {_status_text(status)}")
        elif UNIT_STATUS in self._active:
            self._clear(out, UNIT_STATUS, t, "unit status 0")
        self._check_lock(out, t)
        return out

    def link_up(self, t):
        out = []
        t = self._advance(t)
        self._link_up = True
        self._asking_since = t
        if LINK_LOST in self._active:
            self._clear(out, LINK_LOST, t, "link up again")
        return out

    def link_down(self, t, reason=""):
        out = []
        t = self._advance(t)
        self._link_up = False
        self._optical = None
        if UNIT_SILENT in self._active:
            self._clear(out, UNIT_SILENT, t, "unit silent: the link went down")
        self._raise(out, LINK_LOST, t, f"link lost: {reason}" if reason else "link lost")
        return out

    def link_closed(self, t):
        """The link was closed as asked: no alarm, and silence means nothing any more."""
        out = []
        t = self._advance(t)
        self._link_up = False
        self._optical = None
        if UNIT_SILENT in self._active:
            self._clear(out, UNIT_SILENT, t, "unit silent: the link was closed")
        return out

    def unanswered(self, t):
        """A question to the unit went unanswered: it is silent until the next reading."""
        out = []
        t = self._advance(t)
        if self._link_up:
            self._raise(out, UNIT_SILENT, t, "unit silent: a question went unanswered")
        return out

    def polling_resumed(self, t):
        """The script asks again after a pause of its own: what it did not ask is no silence, so silent_s counts
        from here."""
        self._asking_since = self._advance(t)
        # A pause that outlasted silent_s is a gap in the readings like a silence.
        if not self._reading_is_live(self._asking_since):
            self._outside_since = None
        return []

    def tick(self, t):
        out = []
        t = self._advance(t)
        if self._link_up and UNIT_SILENT not in self._active and self.limits.silent_s > 0:
            since = max(self._last_reading, self._asking_since)
            if t - since >= self.limits.silent_s - _TIME_SLACK:
                self._raise(out, UNIT_SILENT, t, f"unit silent: no reading for {t - since:.1f} s")
        self._check_lock(out, t)
        return out

    def watch(self, unit, interval=0.1, settings_every=1.0, clock=time.monotonic):
        """Reads the unit every `interval` seconds and yields every alarm that starts or ends, until the loop
        stops. The set points come from the unit's Status reply, asked for every `settings_every` seconds; a lost
        link is an alarm, and the next reading tries the link again."""
        from .errors import LinkError, LumatrolError, UnitTimeout

        settings_due = clock()
        while True:
            started = clock()
            try:
                if clock() >= settings_due:
                    status = unit.status()
                    if not self._link_up:
                        yield from self.link_up(clock())
                    yield from self.settings(clock(), status.loop == "closed", status.optical_v)
                    settings_due = clock() + settings_every
                reading = unit.meas()
                if not self._link_up:
                    yield from self.link_up(clock())
                yield from self.reading(clock(), reading.optical_v, reading.status)
            except UnitTimeout:
                yield from self.unanswered(clock())
            except LinkError as error:
                if self._link_up or LINK_LOST not in self._active:
                    yield from self.link_down(clock(), str(error))
            except LumatrolError:
                pass  # a reply cut short: no reading this time
            yield from self.tick(clock())
            time.sleep(max(0.0, interval - (clock() - started)))

    # --- The rules -------------------------------------------------------------------------------------------

    def _advance(self, t):
        self._now = t if self._now is None else max(self._now, t)
        return self._now

    def _raise(self, out, kind, t, text):
        if kind not in self._active:
            out.append(Transition(kind, True, t, text))
        self._active[kind] = text

    def _clear(self, out, kind, t, text):
        if kind in self._active:
            del self._active[kind]
            out.append(Transition(kind, False, t, text))

    def _lock_text(self, what):
        return f"{what}: optical {_volts(self._optical)}, set point {_volts(self._set_point)}"

    def _out_of_lock_text(self, t):
        return self._lock_text("out of lock") + (
            f" (more than {_volts(self.limits.band_v)} off for {t - self._outside_since:.1f} s)"
        )

    def _reading_is_live(self, t):
        return (
            self._optical is not None
            and self._link_up
            and UNIT_SILENT not in self._active
            and not (self.limits.silent_s > 0 and t - self._last_reading >= self.limits.silent_s - _TIME_SLACK)
        )

    def _check_lock(self, out, t):
        if self._closed_loop is None:
            return
        if not self._closed_loop:
            self._outside_since = None
            self._clear(out, OUT_OF_LOCK, t, "out of lock ended: the loop is open")
            return
        # Where the level is now, only a live reading tells; an alarm already on stays until one clears it.
        if not self._reading_is_live(t):
            return
        # Levels come in hundredths of a volt: compared in microvolts, 2.60 V against 2.50 V is 0.10 V off.
        deviation = round(abs(self._optical - self._set_point), 6)
        if OUT_OF_LOCK in self._active:
            if deviation < round(self.limits.band_v - self.limits.hysteresis_v, 6):
                self._outside_since = None
                self._clear(out, OUT_OF_LOCK, t, self._lock_text("back in lock"))
            else:
                self._active[OUT_OF_LOCK] = self._out_of_lock_text(t)
            return
        if not deviation > round(self.limits.band_v, 6):
            self._outside_since = None
            return
        if self._outside_since is None:
            self._outside_since = t
        if t - self._outside_since >= self.limits.delay_s - _TIME_SLACK:
            self._raise(out, OUT_OF_LOCK, t, self._out_of_lock_text(t))
