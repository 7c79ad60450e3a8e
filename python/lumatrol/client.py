"""Lumatrol: one unit, reached over TCP (the unit itself or lumatrol-hub) or its USB serial port."""

import threading
import time
from datetime import datetime, timezone

from . import alarms as alarms_module
from . import frames, replies, snapshots
from .alarms import Alarms
from .alarms import Limits as AlarmLimits
from .address import describe, parse_address
from .errors import LinkError, NotTaken, RampStopped, Refused, UnitTimeout, UsageError
from .links import SerialLink, TcpLink, WriteStalled
from .setpoints import SETTINGS, whole_steps

# A unit that never stops sending cannot hold a call up: stale bytes are read for at most this many turns.
_STALE_READS = 64


class Lumatrol:
    """A unit at "HOST[:PORT]" (port 2101 unless given), as lumatrolctl --host takes it.

    Every wait (connecting, sending, each reply) is bounded by `timeout` seconds. A link that was lost is
    opened again by the next call.
    The unit serves one TCP client at a time: close the link (or leave the `with` block) when done.

        with Lumatrol("127.0.0.1") as unit:
            unit.set_optical(3.1)
            print(unit.meas().optical_v)
    """

    def __init__(self, address, timeout=2.0):
        host, port = parse_address(address)
        self._start(describe(host, port), lambda: TcpLink(host, port, self.timeout), timeout)

    @classmethod
    def serial(cls, path, timeout=2.0):
        """A unit on a USB serial port such as /dev/ttyACM0 (needs Debian's python3-serial)."""
        unit = cls.__new__(cls)
        unit._start(path, lambda: SerialLink(path, unit.timeout), timeout)
        return unit

    def _start(self, where, open_link, timeout):
        if not timeout > 0:
            raise UsageError(f"timeout must be above 0 seconds, not {timeout}")
        self.where = where
        self.timeout = timeout
        self._open_link = open_link
        self._link = None
        # One exchange at a time, whichever thread asks.
        self._lock = threading.RLock()
        self._connect()

    def __repr__(self):
        return f"<Lumatrol {self.where} {'open' if self._link else 'closed'}>"

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def close(self):
        """Closes the link; a later call opens it again."""
        with self._lock:
            if self._link is not None:
                self._link.close()
                self._link = None

    # --- Queries ---------------------------------------------------------------------------------------------

    def identify(self):
        """The unit's identification (Identity), as the panel's window title shows it."""
        return self._exchange("?", frames.IDENTITY, replies.decode_identity)

    def status(self):
        """The unit's settings (Status). Raises ReplyCutShort for a reply that ends before its 12 fields."""
        return self._exchange("Status", frames.STATUS, replies.decode_status)

    def meas(self):
        """One measurement (Reading). Raises ReplyCutShort for a reply that ends before its 4 fields."""
        return self._exchange("Meas", frames.MEAS, replies.decode_meas)

    def readings(self, interval=0.1):
        """Readings, one every `interval` seconds (0: as fast as the unit answers), until the loop stops.

        A reading that comes late delays the next one; the missed ones are not made up for.
        """
        if not interval >= 0:
            raise UsageError(f"interval must be 0 seconds or more, not {interval}")
        due = time.monotonic()
        while True:
            yield self.meas()
            due += interval
            now = time.monotonic()
            if due > now:
                time.sleep(due - now)
            else:
                due = now

    # --- Settings --------------------------------------------------------------------------------------------

    def set(self, name, value):
        """Sends the line the panel sends for the value, and returns it (without CR LF).

        `name` and `value` as lumatrolctl set takes them: set("optical", 2.5) sends "OpticalSP 250". A value
        out of the panel control's range raises OutOfRange and sends nothing. Returns once the unit has taken
        the line in (it answers a "?" sent behind it); a setting lumatrol-hub does not pass on raises Refused
        with the hub's reason.
        """
        if name not in SETTINGS:
            raise UsageError(f'set: unknown setting "{name}"; the settings are: {", ".join(SETTINGS)}')
        line = SETTINGS[name].line(value)
        # The hub holds the identity and never sends it unasked, so the answer is the one to this "?", and a
        # refusal of the line comes before it.
        try:
            self._exchange(line, frames.IDENTITY, lambda text, arrived: None, query="?")
        except Refused as refused:
            message = f"set {name}: refused by lumatrol-hub: {refused.reason}"
            raise Refused(message, refused.command, refused.reason) from None
        return line

    # One method per setting, built while the class body runs, each with the setting's range as its help.
    def _setter(name):
        setting = SETTINGS[name]

        def set_value(self, value):
            return self.set(name, value)

        set_value.__name__ = "set_" + name.replace("-", "_")
        set_value.__doc__ = f"set({name!r}, value): {setting.range_text()}; returns the line sent."
        return set_value

    set_optical = _setter("optical")
    set_rf_level = _setter("rf-level")
    set_rf_gain = _setter("rf-gain")
    set_phase = _setter("phase")
    set_prop_gain = _setter("prop-gain")
    set_int_gain = _setter("int-gain")
    set_frequency = _setter("frequency")
    set_amplitude = _setter("amplitude")
    set_phase_gain = _setter("phase-gain")
    set_tune = _setter("tune")
    set_loop = _setter("loop")
    set_beam = _setter("beam")
    del _setter

    # --- Ramps (lumatrolctl ramp) ----------------------------------------------------------------------------

    def ramp(self, name, to, step=None, rate=None, limits=None):
        """Steps a setting from the unit's value to `to`, as lumatrolctl ramp does, and returns the value reached.

        Steps are the control's resolution, or `step` in the setting's units; `rate` in units per second (by
        default one step every 100 ms). Each line is followed by a Meas reading judged by the alarm rules
        (`limits`: lumatrol.AlarmLimits): out of lock or a unit status other than 0 stops it at once with
        RampStopped, which says where. Ctrl+C stops it too: the KeyboardInterrupt carries a note of where.
        """
        setting = SETTINGS.get(name)
        if name not in snapshots.RAMPABLE:
            raise UsageError(f'ramp: "{name}" is no setting the unit reports as a number; names: '
                             + ", ".join(snapshots.RAMPABLE))
        target = setting.steps(to)
        stride = 1 if step is None else whole_steps(step, setting.decimals)
        if stride is None or not 1 <= stride <= setting.maximum - setting.minimum:
            raise UsageError(f"ramp {name}: the step must be the control's resolution or more, within its range")
        if rate is None:
            interval = 0.1
        else:
            per_second = whole_steps(rate, setting.decimals + 3)
            if per_second is None or per_second < 1:
                raise UsageError(f"ramp {name}: the rate must be more than 0 units per second")
            interval = stride * 1000 / per_second
        if interval < 0.02:
            raise UsageError(f"ramp {name}: steps {interval * 1000:.3g} ms apart; at least 20 ms: take a larger step")

        status = self.status()
        start = current = snapshots.status_steps(status)[name]
        alarms = Alarms(limits or AlarmLimits())
        alarms.link_up(time.monotonic())
        alarms.settings(time.monotonic(), status.loop == "closed", status.optical_v)

        def where(why):
            return (f"ramp {name}: stopped at {snapshots.describe(name, current)} (from "
                    f"{snapshots.describe(name, start)} towards {snapshots.describe(name, target)}): {why}")

        def judge(reading):
            alarms.reading(time.monotonic(), reading.optical_v, reading.status)
            if alarms.is_active(alarms_module.OUT_OF_LOCK) or alarms.is_active(alarms_module.UNIT_STATUS):
                raise RampStopped(where("; ".join(alarms.active())), setting.value_of(current))

        try:
            judge(self.meas())
            begun = time.monotonic()
            steps_sent = 0
            while current != target:
                time.sleep(max(0.0, begun + steps_sent * interval - time.monotonic()))
                current += max(-stride, min(stride, target - current))
                line = setting.command(current)
                steps_sent += 1
                if name == "optical":
                    alarms.settings(time.monotonic(), status.loop == "closed", current / 100)
                # The reading behind the line shows it was taken in; a refusal from lumatrol-hub comes first.
                judge(self._exchange(line, frames.MEAS, replies.decode_meas, query="Meas"))
        except Refused as refused:
            raise Refused(where(f"refused by lumatrol-hub: {refused.reason}"), refused.command,
                          refused.reason) from None
        except KeyboardInterrupt as interrupt:
            if hasattr(interrupt, "add_note"):
                interrupt.add_note(where("stopped by Ctrl+C"))
            raise
        return setting.value_of(current)

    # --- Settings snapshots (lumatrolctl snapshot, restore, diff) ------------------------------------------

    def snapshot(self, path):
        """Saves the unit's identity and settings to a snapshot file (the format every program shares)."""
        snapshot = snapshots.snapshot_of(self.identify().identity, self.status())
        snapshots.save(path, snapshot)
        return snapshot

    def restore(self, path, verify=False):
        """Brings the unit to a snapshot's settings and returns the lines sent, in lumatrolctl restore's order.

        The file is checked whole first: a value out of range raises OutOfRange, a file that is no snapshot
        SnapshotError, and nothing is sent. Nothing goes out for a setting the unit has already. With verify,
        the settings are read back after; NotTaken names those the unit did not take.
        """
        snapshot = snapshots.load(path)
        lines = snapshots.restore_plan(snapshot, self.status())
        if not lines and not verify:
            return lines
        # As lumatrolctl restore sends them: the lines at once, then one question whose answer shows they were
        # taken in (a refusal from lumatrol-hub comes before it); with verify that question is "Status".
        together = "\r\n".join(lines) if lines else None
        try:
            if verify:
                status = self._exchange(together, frames.STATUS, replies.decode_status, query="Status") if lines \
                    else self.status()
            else:
                self._exchange(together, frames.IDENTITY, lambda text, arrived: None, query="?")
        except Refused as refused:
            raise Refused(f"restore: {refused.command} refused by lumatrol-hub: {refused.reason}",
                          refused.command, refused.reason) from None
        if verify:
            left = snapshots.differences(snapshot, status)
            if left:
                raise NotTaken("restore --verify: the unit did not take every setting: " + "; ".join(left))
        return lines

    def diff(self, path, tolerance=None):
        """The settings where the unit differs from a snapshot, one line each as lumatrolctl diff prints them
        ("optical: file 2.50 V, unit 2.60 V"); empty when they are the same. `tolerance`: {name: value in the
        setting's units} within which a difference counts as none."""
        snapshot = snapshots.load(path)
        return snapshots.differences(snapshot, self.status(), tolerance)

    # --- The conversation ------------------------------------------------------------------------------------

    def _connect(self):
        self._link = self._open_link()
        self._collector = frames.FrameCollector()

    def _exchange(self, line, kind, decode, query=None):
        """Sends the line (a query) and waits for the next reply of its kind and decodes it.

        `query`, behind a setting line: sent right after it, its answer shows the line was taken in; a refusal
        of the setting from lumatrol-hub comes before that answer and raises Refused.

        A link that failed is closed on the way out, so the next call opens it again. A reply time-out leaves
        the link open: the late reply is dropped before the next request.
        """
        with self._lock:
            link = self._ready_link()
            try:
                lines = [line, query] if query else [line]
                link.write("".join(f"{text}\r\n" for text in lines).encode("ascii"), self.timeout)
                return self._await(link, lines[-1], kind, decode, refusable=query is not None)
            except (LinkError, WriteStalled):
                # After a stalled write part of the line may have gone: what follows would land behind it.
                self.close()
                raise

    def _ready_link(self):
        """The open link, with nothing stale in front of what is about to be asked."""
        if self._link is not None:
            try:
                self._drop_stale()
                return self._link
            except LinkError:
                # Closed by the unit while idle: nothing was sent yet, so a new link can carry this call.
                self.close()
        self._connect()
        return self._link

    def _drop_stale(self):
        # Whatever is waiting answers an earlier request (one that timed out, say), not the one about to go.
        for _ in range(_STALE_READS):
            if self._link.read(0) is None:
                break
        # A stale frame's head may still be on its way; its tail then comes without a start byte and without
        # its leading keyword, which no reply repeats further on, so no Status or Meas query takes it for an
        # answer. (A "?" in it would pass it for an identity reply, with every client alike.)
        self._collector = frames.FrameCollector()

    def _await(self, link, command, kind, decode, refusable=False):
        deadline = time.monotonic() + self.timeout
        while (left := deadline - time.monotonic()) > 0:
            data = link.read(left)
            if data is None:
                continue
            arrived = datetime.now(timezone.utc)
            for text in self._collector.feed(data):
                if frames.reply_kind(text) == kind:
                    return decode(text, arrived)
                if refusable and (refused := frames.refusal(text)):
                    raise Refused(refused[1], *refused)
        raise UnitTimeout(
            f'the unit did not answer "{command}" within {round(self.timeout * 1000)} ms{link.silence_hint}'
        )
