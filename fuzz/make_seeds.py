#!/usr/bin/env python3
"""Writes the seed inputs of both fuzz targets from the unit's frames and the panel's command lines.

An input is a run of deliveries: a length byte, then that many bytes (see pieces.h)."""
import pathlib

HERE = pathlib.Path(__file__).resolve().parent

MEAS = b"Meas, 0, 245, 067, 090"
STATUS = b"Status, 0, c, 1, 050, 020, 250, 075, 040, 015, 080000000, 0, 0512"
IDENTITY = b"?, LUMA100 FW 1.2.3"


def frame(text):
    return b"\x00" + text + b"\xff"


def deliveries(*pieces):
    out = b""
    for piece in pieces:
        assert len(piece) < 256
        out += bytes([len(piece)]) + piece
    return out


REPLY_SEEDS = {
    "meas_whole": deliveries(frame(MEAS)),
    "meas_split": deliveries(b"\x00Meas, 0, 2", b"45, 067, 090\xff"),
    "meas_bytewise": deliveries(*[bytes([b]) for b in frame(MEAS)]),
    "status_closed": deliveries(frame(STATUS)),
    "status_open_first_order": deliveries(frame(STATUS.replace(b"c, 1", b"o, 5"))),
    "status_narrow_fields": deliveries(frame(b"Status, 0, x, 0, 50, 020, 250, 075, 040, 15, 8e7, 0, 512")),
    "identity": deliveries(frame(IDENTITY)),
    "identity_short": deliveries(frame(b"?"), frame(b"?, LUMA")),
    "two_frames_one_delivery": deliveries(frame(MEAS) + frame(MEAS.replace(b"0, 245", b"1, 999")), b""),
    "start_byte_mid_frame": deliveries(b"\x00Meas, 0, 24\x00Meas, E, 005, 67, 400\xff"),
    "empty_frame": deliveries(b"\x00\xff"),
    "identity_then_meas": deliveries(frame(IDENTITY), MEAS + b"\xff"),
    "meas_truncated": deliveries(frame(b"Meas"), frame(b"Meas, "), frame(b"Meas,"), frame(b"Meas, 0, 2")),
    "status_truncated": deliveries(frame(b"Status, 0, c"), frame(b"Status")),
    "garbage_between": deliveries(b"\x01#\x7f\xfe" + frame(MEAS) + b"\x01#\x7f\xfe" + frame(STATUS)),
    "status_and_meas": deliveries(frame(b"Meas Status, 0, o, 1, 100, 100, 500, 100, 100, 250, 250000000, 1, 1023")),
}

LINES = [b"?", b"Status", b"Meas", b"OpticalSP 250", b"RFSP 75", b"RFGain 40", b"SetPhase 90",
         b"setpropgain 50", b"setintgain 20", b"SetFreq 80.000000", b"SetAmp 512", b"PhaseGain 15",
         b"Tune 30", b"Tune 0", b"SetLoop o", b"SetLoop c", b"SetBeam 0", b"SetBeam 1"]

COMMAND_SEEDS = {
    "command_table": deliveries(*[line + b"\r\n" for line in LINES]),
    "split_lines": deliveries(b"Optical", b"SP 2", b"50\r", b"\n?\r\nStat", b"us\n"),
    "limits": deliveries(b"OpticalSP 500\r\nSetFreq 250.000000\r\nSetAmp 1023\r\nPhaseGain 250\r\n",
                         b"OpticalSP 501\r\nSetFreq 9999.999999999\r\nSetAmp -1\r\nRFSP 999999999\r\n"),
    "overlong_line": deliveries(*([b"X" * 200] * 3), b"\r\nMeas\r\n"),
    "open_loop_extremes": deliveries(b"SetLoop o\r\nRFGain 100\r\nsetintgain 100\r\nsetpropgain 100\r\n"
                                     b"OpticalSP 0\r\nSetPhase 359\r\n", b"Meas\r\n" * 20),
}


def write(folder, seeds):
    target = HERE / "corpus" / folder
    target.mkdir(parents=True, exist_ok=True)
    for name, data in seeds.items():
        (target / name).write_bytes(data)


write("replypath", REPLY_SEEDS)
write("simcommands", COMMAND_SEEDS)
