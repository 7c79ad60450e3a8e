"""The command check_lumatrol in the real Nagios 4: its configuration check (nagios4 -v), and a scheduled check
whose state follows the simulator, read from Nagios's own status file."""

import re
import subprocess

from conftest import follows_the_simulator, needed, own, shipped_definition

SIM_ADDRESS = "127.0.0.125"

OBJECTS = """define command {
    command_name    nothing
    command_line    /bin/true
}
define timeperiod {
    timeperiod_name always
    alias           Always
    sunday          00:00-24:00
    monday          00:00-24:00
    tuesday         00:00-24:00
    wednesday       00:00-24:00
    thursday        00:00-24:00
    friday          00:00-24:00
    saturday        00:00-24:00
}
define contact {
    contact_name                    nobody
    host_notifications_enabled      0
    service_notifications_enabled   0
    host_notification_period        always
    service_notification_period     always
    host_notification_options       n
    service_notification_options    n
    host_notification_commands      nothing
    service_notification_commands   nothing
}
define host {
    host_name               unit
    address                 %(address)s
    check_command           nothing
    max_check_attempts      1
    check_period            always
    contacts                nobody
    notification_period     always
}
define service {
    host_name               unit
    service_description     lumatrol
    check_command           check_lumatrol!--alarm-delay 0.3 -w 0.05
    max_check_attempts      1
    check_interval          1
    retry_interval          1
    check_period            always
    contacts                nobody
    notification_period     always
}
"""


def nagios_config(directory, user):
    (directory / "lumatrol.cfg").write_text(shipped_definition("lumatrol.cfg", directory))
    (directory / "objects.cfg").write_text(OBJECTS % {"address": SIM_ADDRESS})
    (directory / "checkresults").mkdir()
    settings = {
        "log_file": directory / "nagios.log",
        "cfg_file": directory / "lumatrol.cfg",
        "status_file": directory / "status.dat",
        "check_result_path": directory / "checkresults",
        "lock_file": directory / "nagios.pid",
        "temp_file": directory / "nagios.tmp",
        "temp_path": directory,
        "state_retention_file": directory / "retention.dat",
        "object_cache_file": directory / "objects.cache",
        "precached_object_file": directory / "objects.precache",
        "nagios_user": user[0],
        "nagios_group": user[1],
        "retain_state_information": 0,
        "status_update_interval": 1,
        # Intervals in seconds, and the first checks within one.
        "interval_length": 1,
        "max_service_check_spread": 1,
        "max_host_check_spread": 1,
        "check_result_reaper_frequency": 1,
        "check_external_commands": 0,
        "enable_notifications": 0,
        "use_syslog": 0,
        "illegal_macro_output_chars": "`~$&|'\"<>",
    }
    lines = [f"{name}={value}" for name, value in settings.items()]
    lines.insert(2, f"cfg_file={directory / 'objects.cfg'}")
    config = directory / "nagios.cfg"
    config.write_text("\n".join(lines) + "\n")
    own(directory, user)
    return config


def service_status(directory):
    """The lumatrol service's block of the status file, as name: value; empty while there is none."""
    path = directory / "status.dat"
    text = path.read_text(errors="replace") if path.exists() else ""
    for block in re.findall(r"servicestatus \{(.*?)\}", text, re.S):
        fields = dict(line.strip().split("=", 1) for line in block.strip().splitlines() if "=" in line)
        if fields.get("service_description") == "lumatrol":
            return fields
    return {}


def test_nagios_takes_the_command_and_its_state_follows_the_unit(private_dir, start_sim, run_user):
    nagios4 = needed("nagios4", "nagios4-core")
    config = nagios_config(private_dir, run_user)
    checked = subprocess.run([nagios4, "-v", str(config)], capture_output=True, text=True)
    assert checked.returncode == 0, checked.stdout + checked.stderr
    assert re.search(r"Total Warnings: +0\b", checked.stdout) and re.search(r"Total Errors: +0\b", checked.stdout), \
        checked.stdout

    sim = start_sim(SIM_ADDRESS)
    daemon = subprocess.Popen([nagios4, str(config)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    outputs = []
    try:
        states = {"OK": "0", "WARNING": "1", "CRITICAL": "2"}
        last_check = {"at": None}

        def state_seen(state):
            status = service_status(private_dir)
            # A check newer than the one looked at before.
            if status.get("has_been_checked") != "1" or status.get("last_check") == last_check["at"]:
                return False
            last_check["at"] = status.get("last_check")
            outputs.append((status.get("current_state"), status.get("plugin_output"), status.get("performance_data")))
            return status.get("current_state") == states[state]

        follows_the_simulator(sim, state_seen)
    finally:
        daemon.terminate()
        daemon.wait(30)
    assert any(output[1].startswith("LUMATROL CRITICAL - out of lock: ") for output in outputs), outputs
    ok = outputs[-1]
    assert ok[1].startswith("LUMATROL OK - optical "), ok
    # No critical range without -c: without it a deviation is at worst a warning until it is out of lock.
    assert "V;0.05;;0; " in ok[2], ok
