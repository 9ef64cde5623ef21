"""The real host under Xvfb, for end-to-end tests.

    with Host(start="/e2e/window/page.html") as host:
        report = host.report("ready")

Each Host gets its own X server (and openbox when asked), its own HOME and XDG folders,
and the test build of the host, whose pages' console lines reach its standard error. A
page reports with e2eReport(name, data), which prints 'E2E {"name": ..., ...}'.
"""
import array
import functools
import http.server
import json
import os
import re
import shutil
import socket
import subprocess
import tempfile
import threading
import time

from Xlib import X, display as xdisplay, protocol

HOST = os.environ.get("KORVI_E2E_HOST", "")


def running(pid):
    """Whether process pid exists and has not ended (a zombie has ended)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            text = f.read()
    except OSError:
        return False
    return text[text.rindex(")") + 2] != "Z"


def wait_until(predicate, timeout=30):
    """Whether predicate held within timeout seconds; asked every 20 ms."""
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True


def bridge_records(folder):
    """What the stand-in bridge programs started with KORVI_TEST_BRIDGE_DIR=folder wrote of
    themselves, one record each."""
    found = []
    for name in os.listdir(folder):
        if name.endswith(".json") and not name.startswith("."):
            with open(os.path.join(folder, name)) as f:
                found.append(json.load(f))
    return found


class LoopbackServer:
    """A web server on 127.0.0.1 (or host), on a free port, serving the files of
    folder. It records every path asked for; with redirects, it sends those paths on to other
    addresses; with statuses, it answers those paths with that status and an empty body; with
    holds, it answers those paths (204) only once their threading.Event is set."""

    def __init__(self, folder, redirects=None, host="127.0.0.1", statuses=None, holds=None):
        self.folder = folder
        self.redirects = redirects or {}
        self.host = host
        self.statuses = statuses or {}
        self.holds = holds or {}
        self.paths = []

    def __enter__(self):
        server = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                server.paths.append(self.path)
                if self.path in server.redirects:
                    self.send_response(302)
                    self.send_header("Location", server.redirects[self.path])
                    self.end_headers()
                    return
                if self.path in server.holds:
                    server.holds[self.path].wait(30)
                if self.path in server.statuses or self.path in server.holds:
                    self.send_response(server.statuses.get(self.path, 204))
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                super().do_GET()

        class Server(http.server.ThreadingHTTPServer):
            address_family = socket.AF_INET6 if ":" in self.host else socket.AF_INET

        handler = functools.partial(Handler, directory=self.folder)
        self.server = Server((self.host, 0), handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        return self

    @property
    def port(self):
        return self.server.server_address[1]

    @property
    def origin(self):
        host = f"[{self.host}]" if ":" in self.host else self.host
        return f"http://{host}:{self.port}"

    def url(self, name):
        return f"{self.origin}/{name}"

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()


class HostError(AssertionError):
    pass


class _Pump(threading.Thread):
    """Collects a pipe's lines as they come."""

    def __init__(self, stream):
        super().__init__(daemon=True)
        self.stream = stream
        self.lines = []
        self.cond = threading.Condition()
        self.closed = False

    def run(self):
        for raw in iter(self.stream.readline, b""):
            with self.cond:
                self.lines.append(raw.decode("utf-8", "replace").rstrip("\n"))
                self.cond.notify_all()
        with self.cond:
            self.closed = True
            self.cond.notify_all()

    def wait_for(self, predicate, timeout, start=0):
        """The first line from index start on that satisfies predicate, as (index, line)."""
        deadline = time.monotonic() + timeout
        seen = start
        with self.cond:
            while True:
                while seen < len(self.lines):
                    line = self.lines[seen]
                    seen += 1
                    if predicate(line):
                        return seen - 1, line
                left = deadline - time.monotonic()
                if left <= 0 or (self.closed and seen >= len(self.lines)):
                    return None, None
                self.cond.wait(left)

    def text(self):
        with self.cond:
            return "\n".join(self.lines)


class Host:
    """The host under a private X server. See the module's text."""

    def __init__(self, start=None, env=None, window_manager=False, exe=None, cwd=None, args=None,
                 home=None, start_host=True):
        self.start = start
        self.extra_env = env or {}
        self.window_manager = window_manager
        self.exe = exe or HOST
        self.cwd = cwd
        self.args = args or []
        self._own_home = home is None
        self.home = home or tempfile.mkdtemp(prefix="korvi-e2e-")
        self.start_host = start_host
        self.xvfb = None
        self.wm = None
        self.proc = None
        self.display = None
        # Each report name and line pattern is read in order: the next call returns the next one.
        self._cursors = {}

    # -- life -------------------------------------------------------------------------
    def __enter__(self):
        self._start_x()
        if self.start_host:
            self.launch()
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def _start_x(self):
        # Xvfb picks a free display itself and tells its number on the given descriptor.
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1600x1000x24",
                                      "-nolisten", "tcp"], pass_fds=(write_fd,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            number = f.readline().strip()
        if not number:
            raise HostError("Xvfb did not start")
        self.display = f":{number}"
        self._wait_x()
        if self.window_manager:
            self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self._x_env(),
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(0.5)

    def _wait_x(self):
        for _ in range(100):
            try:
                xdisplay.Display(self.display).close()
                return
            except Exception:
                time.sleep(0.05)
        raise HostError(f"X display {self.display} did not come up")

    def _x_env(self):
        env = dict(os.environ)
        env["DISPLAY"] = self.display
        return env

    def host_env(self):
        env = self._x_env()
        for name in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR",
                     "DBUS_SESSION_BUS_ADDRESS"):
            env.pop(name, None)
        env["HOME"] = self.home
        env["XDG_DATA_HOME"] = os.path.join(self.home, ".local/share")
        env["XDG_CONFIG_HOME"] = os.path.join(self.home, ".config")
        env["XDG_CACHE_HOME"] = os.path.join(self.home, ".cache")
        runtime = os.path.join(self.home, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env["XDG_RUNTIME_DIR"] = runtime
        env["NO_AT_BRIDGE"] = "1"
        env["GTK_A11Y"] = "none"
        if self.start:
            env["KORVI_E2E_START"] = self.start
        env.update(self.extra_env)
        return env

    def launch(self):
        if not self.exe or not os.path.exists(self.exe):
            raise HostError(f"host program not found: {self.exe!r} (KORVI_E2E_HOST)")
        self.proc = subprocess.Popen([self.exe] + self.args, env=self.host_env(), cwd=self.cwd,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        self.out = _Pump(self.proc.stdout)
        self.err = _Pump(self.proc.stderr)
        self.out.start()
        self.err.start()
        return self.proc

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(10)
        for p in (self.wm, self.xvfb):
            if p and p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
        if self._own_home:
            shutil.rmtree(self.home, ignore_errors=True)

    # -- reading ----------------------------------------------------------------------
    def wait_line(self, pattern, timeout=30, stream="stdout"):
        rx = re.compile(pattern)
        pump = self.out if stream == "stdout" else self.err
        key = (stream, pattern)
        index, line = pump.wait_for(lambda l: rx.search(l) is not None, timeout, self._cursors.get(key, 0))
        if line is None:
            raise HostError(f"no {stream} line matched {pattern!r} within {timeout}s\n"
                            f"--- stdout ---\n{self.stdout_text()}\n--- stderr ---\n{self.stderr_text()[-4000:]}")
        self._cursors[key] = index + 1
        return line

    def report(self, name, timeout=30):
        def is_report(line):
            at = line.find("E2E {")
            if at < 0:
                return False
            try:
                return json.loads(line[at + 4:]).get("name") == name
            except ValueError:
                return False
        # WebKit writes the pages' console to standard error.
        index, line = self.err.wait_for(is_report, timeout, self._cursors.get(("report", name), 0))
        if line is None:
            raise HostError(f"no report {name!r} within {timeout}s\n--- stdout ---\n{self.stdout_text()}"
                            f"\n--- stderr ---\n{self.stderr_text()[-4000:]}")
        self._cursors[("report", name)] = index + 1
        return json.loads(line[line.find("E2E {") + 4:])

    def stdout_text(self):
        return self.out.text()

    def stderr_text(self):
        return self.err.text()

    def wait_exit(self, timeout=30):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise HostError(f"host did not exit within {timeout}s\n--- stdout ---\n{self.stdout_text()}")

    # -- the window ---------------------------------------------------------------------
    def xdotool(self, *args, check=True):
        r = subprocess.run(["xdotool", *map(str, args)], env=self._x_env(), capture_output=True, text=True)
        if check and r.returncode != 0:
            raise HostError(f"xdotool {' '.join(map(str, args))} failed: {r.stderr}")
        return r.stdout.strip()

    def window_id(self, title="Korvi Log", timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            out = self.xdotool("search", "--onlyvisible", "--name", f"^{re.escape(title)}$", check=False)
            if out:
                return int(out.split()[0])
            time.sleep(0.1)
        raise HostError(f"no visible window titled {title!r}")

    def window_geometry(self, wid=None):
        """(x, y, width, height) of the window's client area on the screen."""
        d = xdisplay.Display(self.display)
        try:
            w = d.create_resource_object("window", wid or self.window_id())
            g = w.get_geometry()
            pos = w.translate_coords(d.screen().root, 0, 0)
            return (-pos.x, -pos.y, g.width, g.height)
        finally:
            d.close()

    def close_window(self, wid=None, attempts=5):
        """Sends WM_DELETE_WINDOW, as a window manager does when the user closes a window.

        A message that reaches the window before GTK listens for it is lost, so it is sent
        again while the window is still there and the host still runs.
        """
        wid = wid or self.window_id()
        for _ in range(attempts):
            d = xdisplay.Display(self.display)
            try:
                w = d.create_resource_object("window", wid)
                protocols = d.intern_atom("WM_PROTOCOLS")
                delete = d.intern_atom("WM_DELETE_WINDOW")
                ev = protocol.event.ClientMessage(window=w, client_type=protocols,
                                                  data=(32, [delete, X.CurrentTime, 0, 0, 0]))
                w.send_event(ev, event_mask=X.NoEventMask)
                d.sync()
            except Exception:
                return  # the window is gone
            finally:
                d.close()
            deadline = time.monotonic() + 2
            while time.monotonic() < deadline:
                if self.proc is None or self.proc.poll() is not None or not self._window_exists(wid):
                    return
                time.sleep(0.05)

    def window_class(self, wid=None):
        """The window's WM_CLASS: (instance name, class name)."""
        d = xdisplay.Display(self.display)
        try:
            return d.create_resource_object("window", wid or self.window_id()).get_wm_class()
        finally:
            d.close()

    def window_icons(self, wid=None):
        """The window's _NET_WM_ICON images, as (width, height, [ARGB value per pixel])."""
        d = xdisplay.Display(self.display)
        try:
            w = d.create_resource_object("window", wid or self.window_id())
            prop = w.get_full_property(d.intern_atom("_NET_WM_ICON"), X.AnyPropertyType)
        finally:
            d.close()
        values = list(prop.value) if prop else []
        icons = []
        while len(values) >= 2:
            width, height = values[0], values[1]
            icons.append((width, height, values[2:2 + width * height]))
            values = values[2 + width * height:]
        return icons

    def window_pixels(self, wid=None):
        """What the window shows: (width, height, [0xRRGGBB per pixel, row by row])."""
        d = xdisplay.Display(self.display)
        try:
            w = d.create_resource_object("window", wid or self.window_id())
            g = w.get_geometry()
            raw = w.get_image(0, 0, g.width, g.height, X.ZPixmap, 0xffffffff).data
        finally:
            d.close()
        # 24-bit depth comes as 4 bytes per pixel, blue first, in the machine's byte order.
        return g.width, g.height, [v & 0xFFFFFF for v in array.array("I", raw)]

    def _window_exists(self, wid):
        d = xdisplay.Display(self.display)
        try:
            d.create_resource_object("window", wid).get_geometry()
            return True
        except Exception:
            return False
        finally:
            d.close()

    def screenshot(self, path):
        subprocess.run(["import", "-display", self.display, "-window", "root", path], check=True)
