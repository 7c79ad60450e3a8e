"""The address rule, row by row from the table every program is tested against."""

import pathlib
import re

import pytest

import lumatrol

TABLE = pathlib.Path(__file__).parents[1] / "data" / "unit_addresses.tsv"


# The table's first column writes \n, \r, \t and \xHH for the character itself.
def unescaped(column):
    for escape, char in (("\\n", "\n"), ("\\r", "\r"), ("\\t", "\t")):
        column = column.replace(escape, char)
    return re.sub(r"\\x([0-9a-f]{2})", lambda m: chr(int(m[1], 16)), column)


def rows():
    for line in TABLE.read_text().split("\n"):
        if line and not line.startswith("#"):
            text, host, port = line.split("\t")
            yield pytest.param(unescaped(text), host, port, id=repr(text))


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
