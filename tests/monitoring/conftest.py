"""Fixtures of the monitoring tests: the Icinga 2 and Nagios 4 definitions that the package ships, loaded into the
real programs from Debian, each from a private configuration directory, against the real simulator on loopback.

ctest passes the built programs and the definitions' folder in the environment (tests/monitoring/CMakeLists.txt).
The suites' loopback addresses are in tests/support/loopback.h.
"""

import grp
import os
import pathlib
import pwd
import shutil
import signal
import tempfile

import pytest
from processes import program, start_sim, wait_until  # noqa: F401 (fixtures)


def shipped_definition(name, directory):
    """The shipped definition's text, calling the built lumatrolctl where the package has /usr/bin's: a copy in
    the daemon's private directory, which its account may run wherever the build tree is (root's home is closed
    to the nagios account)."""
    text = (pathlib.Path(program("LUMATROL_MONITORING_DIR")) / name).read_text()
    assert "/usr/bin/lumatrolctl" in text
    runnable = directory / "lumatrolctl"
    if not runnable.exists():
        shutil.copy2(program("LUMATROLCTL"), runnable)
    return text.replace("/usr/bin/lumatrolctl", str(runnable))


def needed(binary, package):
    path = shutil.which(binary) or shutil.which(binary, path="/usr/sbin:/usr/bin")
    if not path:
        pytest.fail(f"{binary} is missing: install Debian's {package} (scripts/setup.sh does)")
    return path


def follows_the_simulator(sim, state_seen):
    """The scheduled check's state as the simulator's lock is lost (SIGUSR1) and regained (SIGUSR2):
    state_seen(name) is true once the monitoring program has recorded that state from a check."""
    wait_until(lambda: state_seen("OK"), "a first check OK")
    sim.process.send_signal(signal.SIGUSR1)
    wait_until(lambda: state_seen("CRITICAL"), "a check CRITICAL once the lock is lost")
    sim.process.send_signal(signal.SIGUSR2)
    wait_until(lambda: state_seen("OK"), "a check OK again once the lock is back")


@pytest.fixture
def run_user():
    """Who the monitoring daemon runs checks as: Debian's nagios user when started as root, else whoever runs the
    tests."""
    if os.geteuid() == 0:
        return "nagios", "nagios"
    return pwd.getpwuid(os.geteuid()).pw_name, grp.getgrgid(os.getegid()).gr_name


@pytest.fixture
def private_dir(run_user):
    """The daemon's configuration and data directory, its account's (pytest's own is closed to others)."""
    directory = pathlib.Path(tempfile.mkdtemp(prefix="lumatrol-monitoring-"))
    yield directory
    shutil.rmtree(directory, ignore_errors=True)


def own(directory, account):
    """Gives the private directory to the daemon's account, when the tests run as root."""
    if os.geteuid() == 0:
        uid, gid = pwd.getpwnam(account[0]).pw_uid, grp.getgrnam(account[1]).gr_gid
        # Its own files only: a link into the system's files stays as it is, and so does what it points at.
        for path in [directory, *directory.rglob("*")]:
            os.lchown(path, uid, gid)
