"""A real Tango database on loopback, as a facility runs one: Debian's MariaDB with a temporary data directory,
the schema from Debian's tango-db, and DataBaseds serving it; stopped at the end.

The database password is a test setting, made for each run; nothing here is kept.
"""

import os
import secrets
import shutil
import subprocess

import pytest
from processes import wait_until

# Debian 12's tango-db names it DataBaseds, Debian 13's Databaseds.
DATABASE_SERVERS = ("/usr/lib/tango/DataBaseds", "/usr/lib/tango/Databaseds")
SCHEMA = "/usr/share/dbconfig-common/data/tango-db/install/mysql"
MARIADB_PORT = 3306
TANGO_PORT = 10000


def database_server():
    return next((path for path in DATABASE_SERVERS if os.access(path, os.X_OK)), DATABASE_SERVERS[0])


def needed(path, package, executable=True):
    if "/" not in path:
        found = shutil.which(path)
    else:
        found = path if os.access(path, os.X_OK if executable else os.R_OK) else None
    if not found:
        pytest.fail(f"{path} is missing: install Debian's {package} (scripts/setup.sh does)")
    return found


class TangoDatabase:
    """MariaDB and DataBaseds on one loopback address; tango_host is what TANGO_HOST names."""

    def __init__(self, address, directory):
        self.address = address
        self.tango_host = f"{address}:{TANGO_PORT}"
        self.password = secrets.token_hex(12)
        self.socket = directory / "mariadb.sock"
        self.programs = {
            "install": needed("mariadb-install-db", "mariadb-server"),
            "mariadbd": needed("mariadbd", "mariadb-server"),
            "client": needed("mariadb", "mariadb-client"),
            "admin": needed("tango_admin", "libtango-tools"),
            "databaseds": needed(database_server(), "tango-db"),
            "schema": needed(SCHEMA, "tango-db", executable=False),
        }
        self.processes = []
        try:
            self.start(directory)
        except BaseException:
            self.stop()  # nothing of a failed start outlives the test
            raise

    def start(self, directory):
        as_root = ["--user=root"] if os.geteuid() == 0 else []
        data = directory / "mariadb"
        subprocess.run([self.programs["install"], "--no-defaults", f"--datadir={data}", "--skip-test-db", *as_root],
                       check=True, capture_output=True)
        mariadb = self.started(
            [self.programs["mariadbd"], "--no-defaults", *as_root, f"--datadir={data}", f"--socket={self.socket}",
             f"--bind-address={self.address}", f"--port={MARIADB_PORT}", "--skip-name-resolve",
             f"--pid-file={directory / 'mariadb.pid'}"]
        )
        wait_until(lambda: self.socket.exists() or mariadb.poll() is not None, "MariaDB's socket")
        assert mariadb.poll() is None, "mariadbd did not start"
        self.sql(
            "CREATE DATABASE tango;"
            + "".join(f"CREATE USER 'tango'@'{host}' IDENTIFIED BY '{self.password}';"
                      f"GRANT ALL ON tango.* TO 'tango'@'{host}';" for host in ("%", "localhost"))
        )
        # The schema's file sources its parts by absolute path.
        with open(self.programs["schema"]) as schema:
            self.sql(schema.read(), database="tango")
        databaseds = self.started(
            [self.programs["databaseds"], "2", "-ORBendPoint", f"giop:tcp:{self.address}:{TANGO_PORT}"],
            MYSQL_HOST=f"{self.address}:{MARIADB_PORT}", MYSQL_USER="tango", MYSQL_PASSWORD=self.password,
        )
        wait_until(lambda: self.admin("--ping-database").returncode == 0 or databaseds.poll() is not None,
                   "the Tango database")
        assert databaseds.poll() is None, "DataBaseds did not start"

    def started(self, arguments, **environment):
        process = subprocess.Popen(arguments, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   env=dict(os.environ, **environment))
        self.processes.append(process)
        return process

    def sql(self, statements, database=None):
        subprocess.run(
            [self.programs["client"], "--no-defaults", f"--socket={self.socket}", "-uroot",
             *([database] if database else [])],
            input=statements, text=True, check=True, capture_output=True,
        )

    def admin(self, *arguments):
        return subprocess.run([self.programs["admin"], *arguments], capture_output=True,
                              text=True, env=dict(os.environ, TANGO_HOST=self.tango_host))

    def register(self, server, device, address):
        """The server instance with its device and the device's Address, as a facility registers them."""
        for arguments in (("--add-server", server, "Lumatrol", device), ("--add-property", device, "Address", address)):
            done = self.admin(*arguments)
            assert done.returncode == 0, done.stdout + done.stderr

    def stop(self):
        """DataBaseds first, then MariaDB."""
        for process in reversed(self.processes):
            process.terminate()
            try:
                process.wait(30)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        self.processes.clear()
