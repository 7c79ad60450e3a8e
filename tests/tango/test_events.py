"""Events from the real lumatrol-tango to PyTango subscribers: change and archive events follow the
simulator's values as it sends them, and however many clients subscribe and read, the unit is asked ten times
a second."""

import threading
import time
from datetime import datetime

import tango
from conftest import meas_readings, wait_for_state
from processes import wait_until

SIM = "127.0.0.233"
SERVER = "127.0.0.234"
DEVICE = "lab/lumatrol/1"
CLIENTS = 5


class Events:
    """The events of one subscription, as they come."""

    def __init__(self, device, attribute, kind):
        self.values = []
        self.errors = []
        self.lock = threading.Lock()
        self.device = device
        self.id = device.subscribe_event(attribute, kind, self)

    def push_event(self, event):
        with self.lock:
            if event.err:
                self.errors.append(event.errors)
            else:
                self.values.append(event.attr_value.value)

    def seen(self):
        with self.lock:
            return list(self.values)

    def close(self):
        self.device.unsubscribe_event(self.id)


def test_change_and_archive_events_follow_the_unit(start_sim, start_server):
    sim = start_sim(SIM)
    device = start_server(SERVER, devices={DEVICE: SIM}).proxy(DEVICE)
    wait_for_state(device, tango.DevState.ON)
    level = Events(device, "OpticalLevel", tango.EventType.CHANGE_EVENT)
    archived = Events(device, "OpticalLevel", tango.EventType.ARCHIVE_EVENT)
    set_point = Events(device, "OpticalSetPoint", tango.EventType.CHANGE_EVENT)
    states = Events(device, "State", tango.EventType.CHANGE_EVENT)
    try:
        device.write_attribute("OpticalSetPoint", 4.0)
        wait_until(lambda: 4.0 in set_point.seen(), "a change event of OpticalSetPoint with 4.00 V")
        wait_until(lambda: max(level.seen()) >= 3.9, "change events of OpticalLevel that reach the new set point")
        wait_until(lambda: max(archived.seen()) >= 3.9, "archive events of OpticalLevel at the new set point")
        # Every event carries a reading the unit sent, none made up on the way.
        sent = {optical for optical, _, _, _ in meas_readings(sim)}
        assert {round(value * 100) for value in level.seen()} <= sent
        assert states.seen() == [tango.DevState.ON]
        assert not level.errors + set_point.errors + archived.errors + states.errors

        sim.stop()
        wait_until(lambda: tango.DevState.FAULT in states.seen(), "a change event of State to FAULT")
    finally:
        for events in (level, archived, set_point, states):
            events.close()


def log_time(text):
    return datetime.strptime(text, "%Y-%m-%dT%H:%M:%S.%f").timestamp()


def test_the_unit_is_asked_ten_times_a_second_however_many_clients(start_sim, start_server):
    sim = start_sim(SIM)
    server = start_server(SERVER, devices={DEVICE: SIM})
    wait_for_state(server.proxy(DEVICE), tango.DevState.ON)
    clients = [server.proxy(DEVICE) for _ in range(CLIENTS)]
    subscriptions = [Events(client, "OpticalLevel", tango.EventType.CHANGE_EVENT) for client in clients]
    started = time.time()
    # Every client reads as fast as it can for two seconds.
    reads = [0] * CLIENTS

    def read(index):
        while time.time() < started + 2:
            clients[index].read_attributes(["OpticalLevel", "RFLevel", "Phase"])
            reads[index] += 1

    threads = [threading.Thread(target=read, args=(i,)) for i in range(CLIENTS)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for events in subscriptions:
        events.close()

    polls = [log_time(when) for when, text in sim.logged("RX") if text == "Meas" and log_time(when) >= started]
    assert min(reads) > 10, f"the clients read {reads} times"
    # Not one second of the run with more than the panel's ten polls (and one for a timer's jitter).
    busiest = max(sum(1 for t in polls if start <= t < start + 1) for start in polls)
    assert busiest <= 11, f"{busiest} Meas within a second"
