"""Fixtures of the lumatrol module's tests: the real lumatrol-sim, lumatrol-hub and lumatrolctl, on loopback.

ctest passes the built programs in the environment (tests/python/CMakeLists.txt). Every suite listens on
addresses of its own (tests/support/loopback.h lists them), so suites can run side by side on port 2101.
"""

import subprocess

from processes import WAIT_SECONDS, Sim, program, start_hub, start_sim  # noqa: F401 (fixtures)


def lumatrolctl(*arguments):
    """Runs lumatrolctl to its end: (exit status, stdout, stderr)."""
    run = subprocess.run(
        [program("LUMATROLCTL"), *arguments],
        stdin=subprocess.DEVNULL,
        capture_output=True,
        text=True,
        timeout=WAIT_SECONDS * 2,
    )
    return run.returncode, run.stdout, run.stderr
