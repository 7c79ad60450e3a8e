"""The unit's reply frames: 0x00, text, 0xFF. Collecting them from link bytes and telling their kinds apart."""

START = 0x00
END = 0xFF
# Far longer than any reply; bytes beyond it (line noise, a wrong baud rate) cannot belong to one.
MAX_FRAME_BYTES = 4096

IDENTITY = "?"
STATUS = "Status"
MEAS = "Meas"
# lumatrol-hub's answer to a setting it did not pass on: "Refused COMMAND: REASON". The unit never sends it,
# and it holds none of the marks above, so reply_kind() takes it for no reply.
REFUSED = b"Refused "


class FrameCollector:
    """Collects frames from link bytes: a start byte drops what was collected, an end byte completes a frame.

    A frame that grows past MAX_FRAME_BYTES is dropped, and so is everything up to the next start byte.
    """

    def __init__(self):
        self._collected = bytearray()
        self._overlong = False

    def feed(self, data):
        """The frames that the bytes complete, in order, as their text without the start and end bytes."""
        frames = []
        for piece_index, piece in enumerate(bytes(data).split(bytes([START]))):
            if piece_index > 0:
                self._collected.clear()
                self._overlong = False
            *complete, rest = piece.split(bytes([END]))
            for text in complete:
                if self._take(text):
                    frames.append(bytes(self._collected))
                    # Every frame on its own: nothing of one stays in front of the next.
                    self._collected.clear()
            self._take(rest)
        return frames

    def _take(self, text):
        """Collects the text; False when the frame has passed the bound."""
        # The end byte counts towards the bound, as it would in the frame it ends.
        if self._overlong or len(self._collected) + len(text) + 1 > MAX_FRAME_BYTES:
            self._collected.clear()
            self._overlong = True
            return False
        self._collected += text
        return True


def reply_kind(text):
    """IDENTITY, STATUS or MEAS, as every client of the unit routes a frame; None for anything else.

    A reply whose text leads with "Status" or "Meas" is that reply, whatever else it holds (a status byte "?"
    included). Otherwise case-sensitive searches over the text, in this order: "?" makes an identity reply,
    then "Status", then "Meas".
    """
    for keyword in (STATUS, MEAS):
        if text.startswith(keyword.encode()):
            return keyword
    for mark in (IDENTITY, STATUS, MEAS):
        if mark.encode() in text:
            return mark
    return None


def refusal(text):
    """(command, reason) of a refusal frame's text, or None for any other frame."""
    if not text.startswith(REFUSED):
        return None
    command, separator, reason = bytes(text[len(REFUSED) :]).partition(b": ")
    if not separator:
        return None
    return _printable(command), _printable(reason)


def _printable(data):
    return "".join(chr(byte) for byte in data if 0x20 <= byte <= 0x7E)
