"""The one rule for a unit's TCP address, "HOST[:PORT]", shared with lumatrolctl, lumatrol-hub and the panel.

tests/data/unit_addresses.tsv holds the rule as a table, messages included; every program is tested on it.
"""

import ipaddress
import re
import socket
import unicodedata

from .errors import AddressError

UNIT_PORT = 2101
_NO_SCOPE = "no scope after '%' (an interface name or number)"

_IPV4_LIKE = re.compile(r"[0-9.]*[0-9][0-9.]*")
_IPV4_PART = re.compile(r"[0-9]{1,3}")
_HOST_LABEL = re.compile(r"[A-Za-z0-9_](?:[A-Za-z0-9_-]{0,61}[A-Za-z0-9_])?")
_PORT = re.compile(r"[0-9]{1,5}")


def parse_address(text):
    """(host, port) for "HOST[:PORT]"; raises AddressError with the message the table gives."""
    if not text:
        raise AddressError("empty address")
    if any(_is_blank_or_control(c) for c in text):
        raise AddressError(f"{_shown(text)}: blanks and control characters have no place in an address")
    if text.startswith("["):
        return _bracketed(text)
    if text.count(":") >= 2:
        if _is_ipv6_with_empty_scope(text):
            raise AddressError(f"{text}: {_NO_SCOPE}")
        if not _is_ipv6(text):
            raise AddressError(
                f"{text}: not an IPv6 address (an IPv6 address with a port goes in brackets: [ADDRESS]:PORT)"
            )
        return text, UNIT_PORT
    host, colon, port = text.partition(":")
    if not host:
        raise AddressError(f"{text}: no host")
    host = _host(text, host)
    return host, _port(text, port) if colon else UNIT_PORT


def _bracketed(text):
    close = text.find("]")
    if close < 0:
        raise AddressError(f"{text}: no ']' after the IPv6 address")
    host, rest = text[1:close], text[close + 1 :]
    if _is_ipv6_with_empty_scope(host):
        raise AddressError(f"{text}: {_NO_SCOPE}")
    if not _is_ipv6(host):
        raise AddressError(f"{text}: not an IPv6 address: {host}")
    if not rest:
        return host, UNIT_PORT
    if not rest.startswith(":"):
        raise AddressError(f"{text}: expected :PORT after ']'")
    return host, _port(text, rest[1:])


def _is_blank_or_control(char):
    # A line break pasted along, a blank around the address, an invisible format character: no form of an
    # address holds one.
    return unicodedata.category(char) in ("Cc", "Cf", "Zs", "Zl", "Zp")


def _shown(text):
    # The text on one line, each blank or control character but the plain blank written as an escape.
    return "".join(_escaped(c) if c != " " and _is_blank_or_control(c) else c for c in text)


def _escaped(char):
    named = {"\n": "\\n", "\r": "\\r", "\t": "\\t"}.get(char)
    if named:
        return named
    code = ord(char)
    if code < 0x100:
        return f"\\x{code:02x}"
    return f"\\u{code:04x}" if code < 0x10000 else f"\\U{code:08x}"


def _is_ipv6_with_empty_scope(text):
    # A scope mark that names no interface is a mistake, not an address without a scope.
    return text.endswith("%") and text.find("%") == len(text) - 1 and _is_ipv6(text[:-1])


def _is_ipv6(text):
    try:
        ipaddress.IPv6Address(text)
    except ValueError:
        return False
    return True


def _host(text, host):
    # A text of digits and dots is an IPv4 address or nothing, never a host name; leading zeros are decimal.
    if _IPV4_LIKE.fullmatch(host):
        parts = host.split(".")
        if len(parts) != 4 or not all(_IPV4_PART.fullmatch(p) and int(p) <= 255 for p in parts):
            raise AddressError(f"{text}: not an IPv4 address")
        return ".".join(str(int(p)) for p in parts)
    # What the system's resolver would read as an IPv4 address in another form (0x7f.1, 0177.0.0.1) would
    # reach an address nobody meant.
    if _system_reads_as_ipv4(host):
        raise AddressError(f"{text}: not an IPv4 address")
    if len(host) > 253 or not all(_HOST_LABEL.fullmatch(label) for label in host.split(".")):
        raise AddressError(f"{text}: not a host name or IPv4 address")
    return host


def _system_reads_as_ipv4(host):
    try:
        socket.inet_aton(host)
    except (OSError, ValueError):
        return False
    return True


def _port(text, port):
    if not _PORT.fullmatch(port) or not 1 <= int(port) <= 65535:
        raise AddressError(f"{text}: not a port (1 to 65535): {port}")
    return int(port)


def describe(host, port):
    """The address as messages show it: 127.0.0.1:2101, [::1]:2101."""
    return f"[{host}]:{port}" if ":" in host else f"{host}:{port}"
