"""What can go wrong when talking to the unit, one exception each, all under LumatrolError.

Each mirrors one of lumatrolctl's exit statuses, and its message is the line lumatrolctl prints for it.
"""


class LumatrolError(Exception):
    """Anything this module raises on purpose."""


class AddressError(LumatrolError, ValueError):
    """The unit's address is not a host with an optional port (lumatrolctl: exit 2)."""


class UsageError(LumatrolError, ValueError):
    """A call the module cannot take: an unknown setting name, a time-out or interval out of range (exit 2)."""


class LinkError(LumatrolError, ConnectionError):
    """The link failed: refused, unreachable, serial port missing, busy or not permitted, or lost (exit 4).

    The link that failed is closed; the next call opens it again.
    """


class UnitTimeout(LumatrolError, TimeoutError):
    """The unit did not answer within the time-out (exit 5)."""


class Refused(LumatrolError):
    """lumatrol-hub did not pass the setting on: the client is outside its --control, or its unit is down (exit 9).

    `command` is the line refused, `reason` the hub's words for why; nothing reached the unit.
    """

    def __init__(self, message, command="", reason=""):
        super().__init__(message)
        self.command = command
        self.reason = reason


class OutOfRange(LumatrolError, ValueError):
    """A value the panel's control would not take; nothing was sent (exit 3)."""


class ReplyCutShort(LumatrolError):
    """The unit answered, but its reply ended before the fields asked for (exit 1).

    `reply` holds the reply's text as it arrived.
    """

    def __init__(self, message, reply=b""):
        super().__init__(message)
        self.reply = reply


class SnapshotError(LumatrolError, ValueError):
    """A settings snapshot file that cannot be read or written, or is no snapshot; nothing was sent (exit 10)."""


class NotTaken(LumatrolError):
    """restore(verify=True): the unit's settings, read back, do not show every value sent (exit 6)."""


class RampStopped(LumatrolError):
    """ramp(): stopped by an alarm (out of lock, a unit status other than 0) (exit 11). `value` is where it
    stopped, in the setting's units."""

    def __init__(self, message, value=None):
        super().__init__(message)
        self.value = value
