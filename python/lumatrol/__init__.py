"""Drive a Lumatrol unit from Python: the unit itself, the simulator or lumatrol-hub alike.

    import lumatrol
    with lumatrol.Lumatrol("127.0.0.1") as unit:      # or lumatrol.Lumatrol.serial("/dev/ttyACM0")
        unit.set_optical(3.1)                          # sends "OpticalSP 310"
        print(unit.meas())                             # Reading(optical_v=..., rf_level_pct=..., ...)

Names, units, ranges and rounding are lumatrolctl's (see `lumatrolctl --help`).
"""

from ._version import __version__
from . import alarms
from .address import parse_address
from .alarms import Alarms
from .alarms import Limits as AlarmLimits
from .client import Lumatrol
from . import snapshots
from .errors import (
    AddressError,
    LinkError,
    LumatrolError,
    NotTaken,
    OutOfRange,
    RampStopped,
    Refused,
    ReplyCutShort,
    SnapshotError,
    UnitTimeout,
    UsageError,
)
from .replies import Identity, Reading, Status
from .setpoints import SETTINGS

__all__ = [
    "Lumatrol",
    "Alarms",
    "AlarmLimits",
    "alarms",
    "Identity",
    "Status",
    "Reading",
    "SETTINGS",
    "parse_address",
    "LumatrolError",
    "AddressError",
    "LinkError",
    "UnitTimeout",
    "OutOfRange",
    "Refused",
    "ReplyCutShort",
    "SnapshotError",
    "RampStopped",
    "NotTaken",
    "snapshots",
    "UsageError",
    "__version__",
]
