"""Two Python clients through the real lumatrol-hub in front of the real simulator, side by side."""

import itertools
from concurrent.futures import ThreadPoolExecutor

import pytest
from processes import wait_until

import lumatrol

UNIT = "127.0.0.223"
HUB = "127.0.0.224"
# A unit behind a hub that takes settings from no loopback address.
GUARDED_UNIT = "127.0.0.226"
GUARDED_HUB = "127.0.0.227"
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

        # Having asked for Status, the reader is told of the next setting unasked; its calls go on unconfused.
        statuses = sim.received().count("Status")
        setter.set_optical(2.2)
        wait_until(lambda: sim.received().count("Status") > statuses, "the hub's Status behind the setting")
        assert reader.meas().ok
        assert reader.identify().identity == "LUMA100 FW 1.2.3"
        assert reader.status().optical_v == 2.2


def test_a_setting_the_hub_refuses_raises_refused_with_its_reason(start_sim, start_hub):
    sim = start_sim(GUARDED_UNIT)
    start_hub(GUARDED_HUB, GUARDED_UNIT, "--control", "10.0.0.0/8")
    reason = "the hub takes settings only from its --control addresses, not from 127.0.0.1"
    with lumatrol.Lumatrol(GUARDED_HUB) as unit:
        with pytest.raises(lumatrol.Refused) as refused:
            unit.set_optical(2.0)
        assert str(refused.value) == f"set optical: refused by lumatrol-hub: {reason}"
        assert (refused.value.command, refused.value.reason) == ("OpticalSP 200", reason)
        # Queries still go through, and the unit never heard the setting.
        assert unit.status().optical_v == 2.5
    assert "OpticalSP 200" not in sim.received()
