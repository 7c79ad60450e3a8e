#!/usr/bin/python3
"""The PyTango floor of bench_tango: about the least a Tango server can do to serve the unit's readings.

One device whose three readouts come from "Meas" asked every 100 ms on a plain socket, in one thread of its
own, with a change event pushed for each readout whose value changed. No reconnection, alarms, settings or
checks: bench_tango measures lumatrol-tango beside it over the same seconds.

    BENCH_UNIT=ADDRESS minimal_tango_server.py INSTANCE -nodb -dlist DEVICE -ORBendPoint giop:tcp:HOST:PORT

Says "polling" on stderr once the first reading is in; ends after an hour at the latest.
"""
import os
import socket
import sys
import threading
import time

import tango
from tango.server import Device, attribute, run

READOUTS = ("OpticalLevel", "RFLevel", "Phase")
MAX_POLLS = 36000


class MinimalLumatrol(Device):
    def init_device(self):
        super().init_device()
        self.values = {name: 0.0 for name in READOUTS}
        for name in READOUTS:
            self.set_change_event(name, True, False)
        self.set_state(tango.DevState.ON)
        threading.Thread(target=self.poll, daemon=True).start()

    @attribute(dtype=float)
    def OpticalLevel(self):
        return self.values["OpticalLevel"]

    @attribute(dtype=float)
    def RFLevel(self):
        return self.values["RFLevel"]

    @attribute(dtype=float)
    def Phase(self):
        return self.values["Phase"]

    def poll(self):
        with tango.EnsureOmniThread():
            unit = socket.create_connection((os.environ["BENCH_UNIT"], 2101))
            unit.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            due = time.monotonic()
            for count in range(MAX_POLLS):
                unit.sendall(b"Meas\r\n")
                reply = b""
                while b"\xff" not in reply:
                    reply += unit.recv(256)
                fields = reply[reply.index(b"\0") + 1:reply.index(b"\xff")].split(b",")
                for name, field in zip(READOUTS, fields[2:5]):
                    value = float(field)
                    if value != self.values[name]:
                        self.values[name] = value
                        self.push_change_event(name, value)
                if count == 0:
                    print("polling", file=sys.stderr, flush=True)
                due += 0.1
                time.sleep(max(0.0, due - time.monotonic()))
            os._exit(0)


if __name__ == "__main__":
    run((MinimalLumatrol,))
