#!/usr/bin/python3
"""Click-through of the real panel in a virtual X server, against the unit simulator in its own process.

Starts Xvfb on a free display, the simulator on a loopback address with a log, and the panel with a temporary
settings folder whose stored host is that address. Then it works the panel with real X input events the way an
operator does: Connect, watch the LED turn green and the title complete, drag the optical set-point slider,
type a frequency, switch to open loop, open the About dialog and the trend. What reached the unit is read back
from the simulator's log. Screenshots go to --out (mainwindow.png before connecting, live-panel.png with live
readouts, open-loop.png, about.png, trend.png).

With --wine PREFIX the panel is the Windows build, run by Wine in that prefix, its host stored in the prefix's
registry as Windows keeps the panel's settings.

Needs Xvfb, xdotool and ImageMagick's import. Every wait is bounded; a failure says what did not happen and
leaves failure.png and the logs in --out.
"""

import argparse
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

PORT = 2101
TITLE = "Lumatrol Driver LUMA100 FW 1.2.3"

# Widget rectangles (x, y, width, height) inside the central widget, as the form lays them out.
ETHERNET_BOX = (320, 110)
HOST_FIELD = (ETHERNET_BOX[0] + 10, ETHERNET_BOX[1] + 20, 131, 21)
CONNECT_BUTTON = (ETHERNET_BOX[0] + 10, ETHERNET_BOX[1] + 50, 81, 31)
TCP_LED = (420, 160, 31, 31)
OPTICAL_SLIDER = (50, 10, 51, 181)
FREQUENCY_FIELD = (510, 30, 111, 31)
MODE_BOX = (760, 10)
OPEN_LOOP = (MODE_BOX[0] + 20, MODE_BOX[1] + 20, 111, 17)
CLOSED_LOOP = (MODE_BOX[0] + 20, MODE_BOX[1] + 40, 111, 17)
ABOUT_BUTTON = (420, 230, 61, 31)
ABOUT_SIZE = (558, 338)
TREND_BUTTON = (800, 230, 61, 31)


class Failure(Exception):
    pass


def wait_until(what, probe, timeout=15.0, interval=0.1):
    """Polls probe() until it returns something true; returns that, or fails naming what never happened."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"gave up after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


def is_listening(address, port):
    a, b, c, d = (int(part) for part in address.split("."))
    key = f"{d:02X}{c:02X}{b:02X}{a:02X}:{port:04X}"
    with open("/proc/net/tcp") as table:
        return any(f[1] == key and f[3] == "0A" for f in (line.split() for line in table) if len(f) > 3)


class Screen:
    """One screenshot of the whole X screen, as RGB rows."""

    def __init__(self, env):
        ppm = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=env,
                             capture_output=True, check=True, timeout=20).stdout
        tokens = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", ppm)
        if not tokens or tokens.group(3) != b"255":
            raise Failure("ImageMagick's import gave no 8-bit screenshot")
        self.ppm = ppm
        self.width, self.height = int(tokens.group(1)), int(tokens.group(2))
        self.pixels = ppm[tokens.end():]

    def rgb(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.pixels[i:i + 3])

    def mean_rgb(self, cx, cy, radius):
        points = [self.rgb(x, y) for x in range(cx - radius, cx + radius + 1)
                  for y in range(cy - radius, cy + radius + 1)]
        return tuple(sum(p[k] for p in points) // len(points) for k in range(3))

    def save(self, path, x, y, w, h):
        subprocess.run(["convert", "ppm:-", "-crop", f"{w}x{h}+{x}+{y}", "+repage", path],
                       input=self.ppm, check=True, timeout=20)


class ClickThrough:
    def __init__(self, args):
        self.args = args
        self.out = args.out
        self.processes = []
        self.work = tempfile.mkdtemp(prefix="lumatrol-e2e.")
        self.sim_log = os.path.join(self.out, "sim.log")
        self.env = None
        self.window = None
        self.origin = None  # top left of the central widget on the screen
        self.last_handle = None

    # --- processes --------------------------------------------------------------------------------------

    def start(self, argv, log_name, env=None, **kwargs):
        log = open(os.path.join(self.out, log_name), "wb")
        process = subprocess.Popen(argv, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                   env=env, **kwargs)
        self.processes.append(process)
        return process

    def stop_all(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        shutil.rmtree(self.work, ignore_errors=True)

    def start_x_server(self):
        # -displayfd lets the server pick a free display number and report it, so runs never collide.
        read_end, write_end = os.pipe()
        self.start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                   "xvfb.log", pass_fds=(write_end,))
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 15
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))
            chunk = os.read(read_end, 16) if ready else b""
            if not chunk:
                raise Failure("Xvfb did not report a display number (see xvfb.log)")
            number += chunk
        os.close(read_end)
        self.env = dict(os.environ, DISPLAY=f":{number.decode().strip()}", QT_QPA_PLATFORM="xcb")
        self.env.pop("WAYLAND_DISPLAY", None)

    def start_simulator(self):
        self.sim = sim = self.start([self.args.sim, "--address", self.args.address, "--port", str(PORT),
                          "--log", self.sim_log], "sim.out")
        wait_until(f"the simulator to listen on {self.args.address}:{PORT}",
                   lambda: sim.poll() is not None or is_listening(self.args.address, PORT), timeout=10)
        if sim.poll() is not None:
            raise Failure(f"the simulator exited with status {sim.returncode} (see sim.out)")

    def start_panel(self):
        if self.args.wine:
            self.start_windows_panel()
            return
        config = os.path.join(self.work, "config", "Veltrance, Inc.")
        os.makedirs(config)
        with open(os.path.join(config, "Lumatrol.conf"), "w") as conf:
            conf.write(f"[General]\nSaveIPAddress={self.args.address}\n")
        env = dict(self.env, XDG_CONFIG_HOME=os.path.join(self.work, "config"))
        if "ASAN_OPTIONS" in env:
            # In a sanitizer build, strict string checks fire inside the X platform plugin (libxkbcommon
            # strndup()s names that are not NUL-terminated); the offscreen suites keep them on for our code.
            env["ASAN_OPTIONS"] += ":strict_string_checks=0"
        self.panel = self.start([self.args.panel], "panel.log", env=env)

    def start_windows_panel(self):
        env = dict(self.env, WINEPREFIX=self.args.wine, WINEDEBUG="-all")
        subprocess.run(["wine", "reg", "add", r"HKCU\Software\Veltrance, Inc.\Lumatrol", "/v", "SaveIPAddress",
                        "/t", "REG_SZ", "/d", self.args.address, "/f"], env=env, check=True, timeout=60,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.panel = self.start(["wine", self.args.panel], "panel.log", env=env)

    # --- X helpers ----------------------------------------------------------------------------------------

    def xdotool(self, *args, query=False):
        """Runs xdotool; a query that finds nothing gives None, a failed action fails the test."""
        result = subprocess.run(["xdotool", *map(str, args)], env=self.env, capture_output=True, text=True,
                                timeout=20)
        if result.returncode == 0:
            return result.stdout.strip()
        if query:
            return None
        raise Failure(f"xdotool {' '.join(map(str, args))} failed: {result.stderr.strip()}")

    def visible_windows(self, name):
        """(window, geometry) of each visible window whose name matches the pattern; geometry holds X, Y, WIDTH and
        HEIGHT as xdotool prints them."""
        found = self.xdotool("search", "--onlyvisible", "--name", name, query=True) or ""
        for window in found.split():
            geometry = self.xdotool("getwindowgeometry", "--shell", window, query=True) or ""
            yield window, dict(line.split("=", 1) for line in geometry.splitlines() if "=" in line)

    def find_window(self):
        if self.panel.poll() is not None:
            raise Failure(f"the panel exited with status {self.panel.returncode} (see panel.log)")
        for window, values in self.visible_windows("^Lumatrol Driver"):
            if values.get("WIDTH") == "912":
                return window, int(values["X"]), int(values["Y"]), int(values["HEIGHT"])
        return None

    def settled_window(self):
        """The panel's window once two looks agree on where it is: Wine maps a window, then moves it."""
        seen = self.find_window()
        settled = seen if seen and seen == getattr(self, "last_window", None) else None
        self.last_window = seen
        if not settled:
            time.sleep(0.2)
        return settled

    def find_about(self):
        for _, values in self.visible_windows("^About$"):
            if (values.get("WIDTH"), values.get("HEIGHT")) == tuple(map(str, ABOUT_SIZE)):
                return int(values["X"]), int(values["Y"])
        return None

    def find_trend(self):
        for _, values in self.visible_windows("^Lumatrol Trend$"):
            if "WIDTH" in values:
                return tuple(int(values[key]) for key in ("X", "Y", "WIDTH", "HEIGHT"))
        return None

    def screen(self):
        return Screen(self.env)

    def at(self, rect):
        """Screen point at the centre of a rectangle given in central-widget coordinates."""
        x, y, w, h = rect
        return self.origin[0] + x + w // 2, self.origin[1] + y + h // 2

    # No "mousemove --sync": it waits for the pointer to leave its old place, forever when that is the target.
    def click(self, point):
        self.xdotool("mousemove", *point)
        self.xdotool("click", "1")

    def shot(self, name):
        self.screen().save(os.path.join(self.out, name), self.window_x, self.window_y, 912, self.window_h)

    def sim_lines(self):
        try:
            with open(self.sim_log, errors="replace") as log:
                return [line.rstrip("\n").split(" ", 1)[1] for line in log if " " in line]
        except FileNotFoundError:
            return []

    def wait_for_line(self, pattern, what, after=0):
        """Waits for a simulator log line (after the first `after` lines) that matches pattern in full."""
        regex = re.compile(pattern)

        def probe():
            for index, line in enumerate(self.sim_lines()[after:], start=after):
                match = regex.fullmatch(line)
                if match:
                    return index, match
            return None

        return wait_until(what, probe)

    # --- measuring the form on the screen ----------------------------------------------------------------

    def measure_central_widget(self):
        """Finds where the central widget starts below the menu bar and tool bar, from the host field's white
        box in a screenshot, so the clicks do not depend on the style's bar heights."""
        screen = self.screen()
        x = self.window_x + HOST_FIELD[0] + HOST_FIELD[2] - 6
        runs, start = [], None
        for y in range(self.window_y, self.window_y + self.window_h + 1):
            white = y < self.window_y + self.window_h and screen.rgb(x, y) == (255, 255, 255)
            if white and start is None:
                start = y
            elif not white and start is not None:
                runs.append((y - start, start, y - 1))
                start = None
        # The host field's white box, not a white menu bar above it: a run about as tall as the field.
        fitting = [run for run in runs if HOST_FIELD[3] - 8 <= run[0] <= HOST_FIELD[3] + 4]
        length, top, bottom = max(fitting, default=(0, 0, 0))
        if length < 10:
            return None
        centre = (top + bottom) / 2
        offset = round(centre - (HOST_FIELD[1] + HOST_FIELD[3] / 2)) - self.window_y
        if not 0 <= offset <= 80:
            raise Failure(f"the host field is not where the form puts it (central widget {offset} px down)")
        return self.window_x, self.window_y + offset

    def slider_handle(self, screen, rect):
        """Centre of a vertical slider's handle: the rows across the handle's top and bottom edges are the
        only ones with a long run of drawn pixels (the groove and the tick marks are thin)."""
        x0, y0 = self.origin[0] + rect[0], self.origin[1] + rect[1]
        background = screen.rgb(x0 + 2, y0 + 2)
        edges = []
        for y in range(y0, y0 + rect[3]):
            run = best = 0
            best_end = x0
            for x in range(x0, x0 + rect[2] - 8):  # the tick marks sit in the right-most pixels
                drawn = max(abs(a - b) for a, b in zip(screen.rgb(x, y), background)) > 25
                run = run + 1 if drawn else 0
                if run > best:
                    best, best_end = run, x
            if best >= 8:
                edges.append((y, best_end - best // 2))
        if not edges or not 6 <= edges[-1][0] - edges[0][0] <= 40:
            return None
        return edges[0][1], (edges[0][0] + edges[-1][0]) // 2

    def settled_optical_handle(self):
        """The handle's centre once two screenshots agree on it, so the press does not land where the handle
        was before the unit's settings moved it."""
        seen = self.slider_handle(self.screen(), OPTICAL_SLIDER)
        settled = seen if seen and seen == self.last_handle else None
        self.last_handle = seen
        return settled

    def led_is_green(self):
        r, g, b = self.screen().mean_rgb(*self.at(TCP_LED), 4)
        return g > r + 40 and g > b + 40

    def readings(self, count, what="readings"):
        """Waits for count more readings from the unit (ten a second)."""
        index = len(self.sim_lines()) - 1
        for _ in range(count):
            index, _ = self.wait_for_line(r"tcp TX Meas, .*", what, after=index + 1)

    def lose_and_regain_lock(self):
        """For the trend's picture: closed loop again, the unit loses its lock long enough to raise the alarm."""
        self.click(self.at(CLOSED_LOOP))
        self.wait_for_line(r"tcp RX SetLoop c", 'the unit to receive "SetLoop c"')
        self.readings(100)
        self.sim.send_signal(signal.SIGUSR1)
        self.readings(60)
        self.sim.send_signal(signal.SIGUSR2)
        self.readings(100)

    # --- the click-through -------------------------------------------------------------------------------

    def run(self):
        self.start_x_server()
        self.start_simulator()
        self.start_panel()
        window = wait_until("the panel's window", self.settled_window)
        self.window, self.window_x, self.window_y, self.window_h = window
        self.origin = wait_until("the panel to draw its host field", self.measure_central_widget)
        print(f"window {self.window} at {self.window_x},{self.window_y}; central widget at {self.origin}")
        if self.led_is_green():
            raise Failure("TCPLED is green before anything connected")
        self.shot("mainwindow.png")

        # Connect: "?" and "Status" go out, the identity frame turns the LED green and completes the title.
        self.click(self.at(CONNECT_BUTTON))
        self.wait_for_line(r"tcp RX \?", 'the unit to receive "?"')
        self.wait_for_line(r"tcp RX Status", 'the unit to receive "Status"')
        wait_until("TCPLED to turn green", self.led_is_green)
        wait_until(f'the window title "{TITLE}"',
                   lambda: self.xdotool("getwindowname", self.window, query=True) == TITLE)
        first_meas, _ = self.wait_for_line(r"tcp RX Meas", "the first poll")
        self.wait_for_line(r"tcp TX Meas, .*", "a measurement frame", after=first_meas)

        # Drag the optical set point to three quarters of its travel and let go: the value at release goes out.
        handle = wait_until("the optical set-point slider's handle to settle", self.settled_optical_handle)
        target_y = self.origin[1] + OPTICAL_SLIDER[1] + OPTICAL_SLIDER[3] // 4
        self.xdotool("mousemove", *handle)
        self.xdotool("mousedown", "1")
        for step in range(1, 9):
            self.xdotool("mousemove", handle[0], handle[1] + (target_y - handle[1]) * step // 8)
        self.xdotool("mouseup", "1")
        index, match = self.wait_for_line(r"tcp RX OpticalSP (\d+)", "the new optical set point")
        value = int(match.group(1))
        if not 320 <= value <= 450:
            raise Failure(f"dragged to 3/4 of the travel but the unit got OpticalSP {value}")
        print(f"dragged the optical set point: the unit got OpticalSP {value}")
        self.wait_for_line(r"tcp RX Meas", "polling to resume after the release", after=index)

        # Type a frequency and press Enter.
        self.click(self.at(FREQUENCY_FIELD))
        self.xdotool("key", "ctrl+a")
        self.xdotool("type", "--delay", "20", "123.456")
        self.xdotool("key", "Return")
        index, _ = self.wait_for_line(r"tcp RX SetFreq 123\.456000", "the frequency SetFreq 123.456000")

        # Give the plant a few polls to follow the new set point, then photograph the live panel.
        for _ in range(5):
            index, _ = self.wait_for_line(r"tcp TX Meas, .*", "live measurements", after=index + 1)
        self.shot("live-panel.png")

        # Open loop: the mode goes out, then a fresh "Status" request.
        self.click(self.at(OPEN_LOOP))
        index, _ = self.wait_for_line(r"tcp RX SetLoop o", 'the unit to receive "SetLoop o"')
        self.wait_for_line(r"tcp RX Status", 'a "Status" request after the mode change', after=index + 1)
        self.wait_for_line(r"tcp TX Status, .*", "the unit's Status reply", after=index + 1)
        self.shot("open-loop.png")

        # The About dialog opens beside the panel.
        self.click(self.at(ABOUT_BUTTON))
        x, y = wait_until("the About dialog", self.find_about)
        self.screen().save(os.path.join(self.out, "about.png"), x, y, *ABOUT_SIZE)

        # The trend opens over the panel, with the minute behind it: the set-point step, the change to open loop.
        if self.args.trend_story:
            self.lose_and_regain_lock()
        self.click(self.at(TREND_BUTTON))
        trend = wait_until("the trend window", self.find_trend)
        self.readings(15, "readings while the trend is open")
        self.screen().save(os.path.join(self.out, "trend.png"), *trend)
        if self.panel.poll() is not None:
            raise Failure(f"the panel exited with status {self.panel.returncode} during the click-through")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--panel", required=True, help="the lumatrol-driver executable")
    parser.add_argument("--sim", required=True, help="the lumatrol-sim executable")
    parser.add_argument("--address", default="127.0.0.3", help="loopback address for the simulator")
    parser.add_argument("--out", required=True, help="folder for screenshots and logs")
    parser.add_argument("--wine", metavar="PREFIX", help="run the Windows panel (--panel NAME.exe) in this Wine prefix")
    parser.add_argument("--trend-story", action="store_true",
                        help="before the trend's picture, half a minute more: closed loop, a lock lost and regained")
    args = parser.parse_args()
    if not args.address.startswith("127."):
        parser.error("the simulator only ever runs on a loopback address")
    os.makedirs(args.out, exist_ok=True)

    test = ClickThrough(args)
    try:
        test.run()
    except (Failure, subprocess.SubprocessError, OSError) as error:
        print(f"FAIL: {error}", file=sys.stderr)
        try:
            if test.env:
                test.screen().save(os.path.join(args.out, "failure.png"), 0, 0, 1280, 800)
        except Exception:
            pass
        print("last lines of the simulator's log:", file=sys.stderr)
        print("\n".join(test.sim_lines()[-15:]), file=sys.stderr)
        print(f"screenshots and logs: {args.out}", file=sys.stderr)
        return 1
    finally:
        test.stop_all()
    print(f"PASS: click-through complete; screenshots in {args.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
