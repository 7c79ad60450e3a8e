"""The CheckCommand "lumatrol" in the real Icinga 2, found where the package installs it: its configuration check,
and a scheduled check whose state follows the simulator, read from Icinga's own performance-data files."""

import pathlib
import subprocess

from conftest import follows_the_simulator, needed, own, shipped_definition

SIM_ADDRESS = "127.0.0.124"


SYSTEM_INCLUDES = pathlib.Path("/usr/share/icinga2/include")


def library_with_the_package(directory):
    """Icinga's library of commands as the installed package leaves it: Debian's, with the shipped file in its
    plugins-contrib.d, where `include <plugins-contrib>` finds it. Icinga is pointed at it with IncludeConfDir."""
    library = directory / "include"
    contrib = library / "plugins-contrib.d"
    contrib.mkdir(parents=True)
    for entry in SYSTEM_INCLUDES.iterdir():
        if entry.name != contrib.name:
            (library / entry.name).symlink_to(entry)
    for entry in (SYSTEM_INCLUDES / contrib.name).iterdir():
        (contrib / entry.name).symlink_to(entry)
    (contrib / "lumatrol.conf").write_text(shipped_definition("lumatrol.conf", directory))


def icinga_config(directory, service_vars):
    library_with_the_package(directory)
    for folder in ("lib", "log", "cache", "spool", "run", "perfdata"):
        (directory / folder).mkdir()
    variables = "\n".join(f'  vars.{name} = "{value}"' for name, value in service_vars.items())
    config = directory / "icinga2.conf"
    config.write_text(
        f"""const PluginDir = "/usr/lib/nagios/plugins"
const PluginContribDir = "/usr/lib/nagios/plugins"
include <itl>
include <plugins>
include <plugins-contrib>
object CheckerComponent "checker" {{ }}
object FileLogger "main" {{ path = "{directory}/log/icinga2.log" }}
object PerfdataWriter "states" {{
  service_perfdata_path = "{directory}/perfdata/service"
  service_temp_path = "{directory}/perfdata/service.tmp"
  host_perfdata_path = "{directory}/perfdata/host"
  host_temp_path = "{directory}/perfdata/host.tmp"
  service_format_template = "TIME::$service.last_check$\\tSTATE::$service.state$\\tOUTPUT::$service.output$\\tPERFDATA::$service.perfdata$"
  rotation_interval = 1s
}}
object Host "unit" {{
  address = "{SIM_ADDRESS}"
  check_command = "dummy"
  check_interval = 1h
}}
object Service "lumatrol" {{
  host_name = "unit"
  check_command = "lumatrol"
  check_interval = 1s
  retry_interval = 1s
  max_check_attempts = 1
{variables}
}}
"""
    )
    return config


def icinga(directory, config, command, user):
    places = [f"-D{name}={directory / folder}" for name, folder in
              (("DataDir", "lib"), ("LogDir", "log"), ("CacheDir", "cache"), ("SpoolDir", "spool"),
               ("InitRunDir", "run"), ("IncludeConfDir", "include"))]
    account = [f"-DRunAsUser={user[0]}", f"-DRunAsGroup={user[1]}"]
    return [needed("icinga2", "icinga2-bin"), "daemon", *command, "-c", str(config), *places, *account]


def checks_recorded(directory):
    """(state, output, perfdata) of every check Icinga has recorded so far, by the time of the check."""
    records = []
    for path in (directory / "perfdata").glob("service*"):
        try:
            text = path.read_text(errors="replace")
        except FileNotFoundError:  # rotated away meanwhile: read under its new name next time
            continue
        for line in text.splitlines():
            fields = dict(field.split("::", 1) for field in line.split("\t") if "::" in field)
            if "STATE" in fields and "TIME" in fields:
                records.append((float(fields["TIME"]), fields["STATE"], fields.get("OUTPUT", ""),
                                fields.get("PERFDATA", "")))
    return [record[1:] for record in sorted(records)]


def test_icinga_takes_the_command_and_its_state_follows_the_unit(private_dir, start_sim, run_user):
    config = icinga_config(private_dir, {"lumatrol_alarm_delay": "0.3", "lumatrol_warning": "0.05",
                                      "lumatrol_critical": "~:0.5"})
    own(private_dir, run_user)
    checked = subprocess.run(icinga(private_dir, config, ["-C"], run_user), capture_output=True, text=True)
    assert checked.returncode == 0, checked.stdout + checked.stderr
    assert "Instantiated 1 Service" in checked.stdout

    sim = start_sim(SIM_ADDRESS)
    daemon = subprocess.Popen(icinga(private_dir, config, [], run_user), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    try:
        latest = []

        def state_seen(state):
            records = checks_recorded(private_dir)
            latest.append(records[-1] if records else ("", "", ""))
            return latest[-1][0] == state

        follows_the_simulator(sim, state_seen)
    finally:
        daemon.terminate()
        daemon.wait(30)
    critical = next(record for record in latest if record[0] == "CRITICAL")
    assert critical[1].startswith("LUMATROL CRITICAL - out of lock: optical "), critical
    ok = latest[-1]
    assert ok[1].startswith("LUMATROL OK - optical "), ok
    # The thresholds given reach the check, and the figures carry their units.
    assert " deviation=0.0" in ok[2] and "V;0.05;~:0.5;0; " in ok[2], ok
    assert ok[2].startswith("optical=2.") and "rf_level=" in ok[2], ok
    log = (private_dir / "log" / "icinga2.log").read_text(errors="replace")
    # Icinga parsed the figures with their units: it names any it cannot.
    assert not [line for line in log.splitlines() if "perfdata" in line.lower() and "invalid" in line.lower()], log
