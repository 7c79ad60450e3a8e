"""The two links to a unit, TCP and a serial port, as bytes in and out with a time limit on every wait.

Every failure is raised as LinkError with the message lumatrolctl gives for it; a write the unit does not
take in time as UnitTimeout. After either the link is of no further use: its owner closes it.
"""

import errno
import socket

from .address import describe
from .errors import LinkError, UnitTimeout

_READ_BYTES = 64 * 1024


class WriteStalled(UnitTimeout):
    """The unit took no more of a command line within the time: part of it may have gone."""


def _milliseconds(seconds):
    return f"{round(seconds * 1000)} ms"


class TcpLink:
    """A TCP connection to the unit, or to lumatrol-hub, which serves the unit's protocol."""

    def __init__(self, host, port, timeout):
        where = describe(host, port)
        self.silence_hint = " (it may serve one TCP client at a time: is the panel or another client connected?)"
        try:
            self._socket = socket.create_connection((host, port), timeout=timeout)
        except socket.gaierror:
            raise LinkError(f"{host}: host not found") from None
        except ConnectionRefusedError:
            raise LinkError(f"{where} refused the connection: no unit listens there") from None
        except TimeoutError:
            raise LinkError(
                f"{where} did not accept a connection within {_milliseconds(timeout)}: unreachable?"
            ) from None
        except OSError as error:
            raise LinkError(f"{where}: {error.strerror or error}") from None
        # A command line goes out at once, not when the next one joins it.
        self._socket.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def write(self, data, timeout):
        try:
            self._socket.settimeout(timeout)
            self._socket.sendall(data)
        except TimeoutError:
            raise WriteStalled(f"the unit did not take a command within {_milliseconds(timeout)}") from None
        except OSError as error:
            raise LinkError(f"the link failed: {error.strerror or error}") from None

    def read(self, timeout):
        """What arrives within the time (0: what has arrived), at least one byte; None when nothing came."""
        try:
            self._socket.settimeout(timeout)
            data = self._socket.recv(_READ_BYTES)
        except (TimeoutError, BlockingIOError):
            return None
        except OSError as error:
            raise LinkError(f"the link failed: {error.strerror or error}") from None
        if not data:
            raise LinkError("the unit closed the connection")
        return data

    def close(self):
        self._socket.close()


class SerialLink:
    """The unit's USB serial port, through Debian's python3-serial (pyserial)."""

    silence_hint = ""

    def __init__(self, path, timeout):
        try:
            import serial  # only serial links need it
        except ImportError:
            raise LinkError(
                "serial ports need pyserial, which is not installed: sudo apt install python3-serial"
            ) from None
        self._serial = serial
        try:
            # Exclusive: a second program on the port would take replies meant for this one.
            self._port = serial.Serial(path, timeout=timeout, write_timeout=timeout, exclusive=True)
        except serial.SerialException as error:
            raise LinkError(self._open_failure(path, error)) from None
        except OSError as error:
            raise LinkError(self._open_failure(path, error)) from None

    @staticmethod
    def _open_failure(path, error):
        if error.errno == errno.ENOENT:
            return f"{path}: no such serial port"
        if error.errno in (errno.EACCES, errno.EPERM, errno.EBUSY, errno.EAGAIN):
            return (
                f"{path}: busy or not permitted ({error.strerror or error}); another program may hold it, "
                "or you may need to join the dialout group"
            )
        return f"{path}: {error}"

    def write(self, data, timeout):
        try:
            self._port.write_timeout = timeout
            self._port.write(data)
        except self._serial.SerialTimeoutException:
            raise WriteStalled(f"the unit did not take a command within {_milliseconds(timeout)}") from None
        except (self._serial.SerialException, OSError) as error:
            raise LinkError(f"the serial port failed: {error}") from None

    def read(self, timeout):
        """What arrives within the time, at least one byte; None when nothing came."""
        try:
            self._port.timeout = timeout
            data = self._port.read(max(1, self._port.in_waiting))
        except (self._serial.SerialException, OSError) as error:
            raise LinkError(f"the serial port failed: {error}") from None
        return data or None

    def close(self):
        self._port.close()
