"""Frames from link bytes, told apart by their keywords, and replies cut short. No unit needed: these
are the byte sequences a unit could send, fed as a link would deliver them."""

import os
import random
from datetime import datetime, timezone

import pytest

import lumatrol
from lumatrol.frames import MAX_FRAME_BYTES, FrameCollector, reply_kind
from lumatrol.replies import decode_meas, decode_status

MEAS = b"\0Meas, 0, 245, 067, 090\xff"
NOW = datetime(2026, 12, 16, 9, 37, 21, 705999, tzinfo=timezone.utc)


def collect(*pieces):
    collector = FrameCollector()
    return [frame for piece in pieces for frame in collector.feed(piece)]


@pytest.mark.parametrize(
    "pieces, frames",
    [
        pytest.param([MEAS], [b"Meas, 0, 245, 067, 090"], id="one frame"),
        pytest.param([bytes([b]) for b in MEAS], [b"Meas, 0, 245, 067, 090"], id="one byte at a time"),
        pytest.param([b"\x01\x23\x7f\xfe" + MEAS * 2], [b"Meas, 0, 245, 067, 090"] * 2, id="junk, two frames"),
        pytest.param([b"\0Meas, 0, 2", MEAS], [b"Meas, 0, 245, 067, 090"], id="a start byte drops a cut frame"),
        pytest.param([b"Meas\r\n" + MEAS], [b"Meas, 0, 245, 067, 090"], id="an echoed line before a frame"),
        pytest.param(
            [b"\0" + b"x" * MAX_FRAME_BYTES + b"\xff" + b"Meas, 0\xff" + MEAS],
            [b"Meas, 0, 245, 067, 090"],
            id="an overlong frame is dropped up to the next start byte",
        ),
        pytest.param(
            [b"\0" + b"x" * (MAX_FRAME_BYTES - 1) + b"\xff"], [b"x" * (MAX_FRAME_BYTES - 1)], id="the longest frame"
        ),
    ],
)
def test_frames_from_link_bytes(pieces, frames):
    assert collect(*pieces) == frames


def test_an_endless_stream_without_frames_keeps_no_more_than_a_frame():
    collector = FrameCollector()
    for _ in range(100):
        assert collector.feed(os.urandom(64 * 1024).replace(b"\0", b"").replace(b"\xff", b"")) == []
    assert len(collector._collected) <= MAX_FRAME_BYTES


# Routed as every C++ client routes (protocol/replies.cpp), so a unit's frame is answered alike by all.
@pytest.mark.parametrize(
    "text, kind",
    [
        pytest.param(b"?, LUMA100 FW 1.2.3", "?", id="identity"),
        pytest.param(b"?: LUMA100 FW 1.2.3", "?", id="identity whose first field is not ? alone"),
        pytest.param(b"LUMA100 says ?", "?", id="a ? anywhere is identity"),
        pytest.param(b"?, LUMA100 FW 1.2.3, Meas, 0", "?", id="identity holding Meas is identity only"),
        pytest.param(b"Status, 0, c, 1, 050", "Status", id="Status"),
        pytest.param(b"Status, ?, c, 1", "Status", id="Status holding ? is Status"),
        pytest.param(b"Status, 0, c, 1, Meas", "Status", id="Status holding Meas is Status only"),
        pytest.param(b"Meas, ?, 250, 056, 090", "Meas", id="Meas whose status byte is ? is Meas"),
        pytest.param(b"Meas, 0, ?50, 056, 090", "Meas", id="Meas holding ? is Meas"),
        pytest.param(b"xMeas, 0, 250, 056, 090", "Meas", id="keyword behind other text"),
        pytest.param(b"x Status, Meas", "Status", id="Status before Meas behind other text"),
        pytest.param(b"meas, 0, 245", None, id="keywords are case-sensitive"),
        pytest.param(b"", None, id="empty frame"),
    ],
)
def test_a_reply_is_routed_as_the_cpp_clients_route_it(text, kind):
    assert reply_kind(text) == kind


@pytest.mark.parametrize(
    "decode, text, message",
    [
        (decode_meas, b"Meas", "the unit's Meas reply ended after field 0 of 4"),
        (decode_meas, b"Meas, 0, 245, 067", "the unit's Meas reply ended after field 3 of 4"),
        (decode_status, b"Status, 0, c, 1, 050, 020", "the unit's Status reply ended after field 5 of 12"),
        (
            decode_status,
            b"Status, 0, c, 1, 050, 020, 250, 075, 040, 015, 080000000, 0",
            "the unit's Status reply ended after field 11 of 12",
        ),
    ],
)
def test_a_reply_cut_short_is_refused(decode, text, message):
    with pytest.raises(lumatrol.ReplyCutShort) as cut:
        decode(text, NOW)
    assert (str(cut.value), cut.value.reply) == (message, text)


def test_fields_read_as_lumatrolctl_reads_them():
    # A field narrower than its slice reads 0, as in the panel; a status byte that is not printable is escaped.
    reading = decode_meas(b"Meas, \x07, 005, 67, 400", NOW)
    assert reading.as_json() == {
        "optical_v": 0.05,
        "rf_level_pct": 0,
        "phase_deg": 400,
        "status": "\\x07",
        "time": "2026-12-16T09:37:21.705Z",
    }
    assert not reading.ok


def test_any_reply_text_decodes_or_is_cut_short():
    # Bytes a faulty unit could send after a keyword: fields of any width, signs, points, exponents, blanks.
    shuffle = random.Random(1)
    alphabet = b"0123456789,, ,.-+eE\t?c\x7f\x80"
    for decode, keyword in ((decode_status, b"Status"), (decode_meas, b"Meas")) * 2000:
        text = keyword + bytes(shuffle.choice(alphabet) for _ in range(shuffle.randrange(60)))
        try:
            decode(text, NOW).as_json()
        except lumatrol.ReplyCutShort:
            pass
