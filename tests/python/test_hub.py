"""Two Python clients through the real lumatrol-hub in front of the real simulator, side by side."""

import itertools
from concurrent.futures import ThreadPoolExecutor

from processes import wait_until

import lumatrol

UNIT = "127.0.0.223"
HUB = "127.0.0.224"
ROUNDS = 20


def settings_and_identities():
    with lumatrol.Lumatrol(HUB) as unit:
        return [(unit.status(), unit.identify()) for _ in range(ROUNDS)]


def readings():
    with lumatrol.Lumatrol(HUB) as unit:
        return list(itertools.islice(unit.readings(interval=0), ROUNDS))


def test_two_clients_through_the_hub_each_get_their_own_replies(start_sim, start_hub):
    sim = start_sim(UNIT)
    start_hub(HUB, UNIT)

    # Straight to the unit the second client would hear nothing: the unit serves one TCP client at a time.
    with ThreadPoolExecutor(2) as clients:
        asked = clients.submit(settings_and_identities), clients.submit(readings)
        pairs, measured = (client.result() for client in asked)

    assert [(type(s), i.identity) for s, i in pairs] == [(lumatrol.Status, "LUMA100 FW 1.2.3")] * ROUNDS
    assert all(isinstance(r, lumatrol.Reading) and r.ok for r in measured)
    assert [r.time for r in measured] == sorted(r.time for r in measured)

    # A setting from one client shows in the other's Status, through the one unit behind the hub.
    with lumatrol.Lumatrol(HUB) as setter, lumatrol.Lumatrol(HUB) as reader:
        before = len(sim.received())
        setter.set_optical(3.1)
        wait_until(lambda: "OpticalSP 310" in sim.received()[before:], "the setting at the unit")
        assert reader.status().optical_v == 3.1
