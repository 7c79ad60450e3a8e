"""The link from the real lumatrol-tango to its unit: a unit that goes away turns the device to FAULT with the
reason in its Status and back to ON when it returns, directly and through the real hub, without a setting sent
again; a wrong Address property is a FAULT that says why; without a database the Address is 127.0.0.1."""

import pytest
import tango
from conftest import QUERIES, wait_for_state
from processes import wait_until

SIM = "127.0.0.235"
HUB = "127.0.0.236"
SERVER = "127.0.0.237"
NODB_SERVER = "127.0.0.238"
DEVICE = "lab/lumatrol/1"


@pytest.mark.parametrize("route", ["direct", "hub"])
def test_a_unit_that_goes_away_is_a_fault_until_it_returns(route, start_sim, start_hub, start_server):
    sim = start_sim(SIM)
    address = SIM
    if route == "hub":
        start_hub(HUB, SIM)
        address = HUB
    device = start_server(SERVER, devices={DEVICE: address}).proxy(DEVICE)
    wait_for_state(device, tango.DevState.ON)
    device.write_attribute("OpticalSetPoint", 3.3)
    wait_until(lambda: "OpticalSP 330" in sim.received(), "OpticalSP 330 at the unit")

    sim.stop()
    wait_for_state(device, tango.DevState.FAULT)
    # Through the hub the link stays up and the unit falls silent.
    reason = f"link to {SIM}:2101 lost" if route == "direct" else f"{HUB}:2101: unit silent"
    wait_until(lambda: reason in device.status() or "cannot reach" in device.status(), f"'{reason}' in Status")
    assert device.read_attribute("OpticalLevel").quality == tango.AttrQuality.ATTR_INVALID
    with pytest.raises(tango.DevFailed, match="not sent"):
        device.write_attribute("OpticalSetPoint", 2.0)

    back = start_sim(SIM)
    wait_for_state(device, tango.DevState.ON)
    assert device.read_attribute("OpticalLevel").quality == tango.AttrQuality.ATTR_VALID
    # The unit that came back was asked, never told: no setting from before went out again.
    assert set(back.received()) <= set(QUERIES), back.received()


def test_a_wrong_address_is_a_fault_that_says_why(start_server):
    device = start_server(SERVER, devices={DEVICE: "unit.lab:99999"}).proxy(DEVICE)
    wait_for_state(device, tango.DevState.FAULT)
    assert "Address property" in device.status() and "99999" in device.status(), device.status()


def test_without_a_database_the_address_is_this_computers(start_server):
    device = start_server(NODB_SERVER, nodb_devices=["lab/lumatrol/nodb"]).proxy("lab/lumatrol/nodb")
    assert device.state() in (tango.DevState.INIT, tango.DevState.FAULT, tango.DevState.ON)
    assert "127.0.0.1:2101" in device.status(), device.status()
