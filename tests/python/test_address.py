"""The address rule, row by row from the table every program is tested against."""

import pathlib

import pytest

import lumatrol

TABLE = pathlib.Path(__file__).parents[1] / "data" / "unit_addresses.tsv"


def rows():
    for line in TABLE.read_text().split("\n"):
        if line and not line.startswith("#"):
            text, host, port = line.split("\t")
            yield pytest.param(text, host, port, id=repr(text))


@pytest.mark.parametrize("text, host, port", rows())
def test_the_address_rule(text, host, port):
    if host == "error":
        with pytest.raises(lumatrol.AddressError) as refused:
            lumatrol.parse_address(text)
        assert str(refused.value) == port
        # Refused before any link is tried.
        with pytest.raises(lumatrol.AddressError):
            lumatrol.Lumatrol(text)
    else:
        assert lumatrol.parse_address(text) == (host, int(port))
