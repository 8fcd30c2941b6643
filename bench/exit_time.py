#!/usr/bin/env python3
"""How long the game takes to end after a quit request.

Starts the release build from the demo folder in an X server of your own,
waits until it is in the menus (or racing, with -nofrontend), asks it to quit
and times the request to the process's end (waited for here, so the time
includes the process's own exit). Each way of asking runs in turn, repeated;
the medians and ranges are printed.

    Xvfb :85 -screen 0 1024x768x24 &
    DISPLAY=:85 bench/exit_time.py build/release/qrz build/demo --runs 5

Ways: "term" (SIGTERM, as kill ends it), "int" (SIGINT, as Ctrl+C does); the
close box becomes the same quit request inside the game. Sound goes to SDL's
disk driver, the saves to a scratch home folder, so a run touches nothing of
yours.
"""
import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time


def window_of(pid, deadline):
    while time.monotonic() < deadline:
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                             capture_output=True, text=True).stdout.split()
        if out:
            return out[0]
        time.sleep(0.2)
    return None


def one_run(exe, demo, way, settle, extra, scratch):
    env = dict(os.environ, HOME=scratch, XDG_RUNTIME_DIR=scratch, SDL_AUDIODRIVER="disk",
               SDL_DISKAUDIOFILE=os.path.join(scratch, "audio.raw"))
    game = subprocess.Popen([os.path.abspath(exe)] + extra, cwd=demo, env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    window = window_of(game.pid, time.monotonic() + 60)
    if window is None:
        game.kill()
        game.wait()
        raise RuntimeError("the game showed no window")
    time.sleep(settle)
    asked = time.monotonic()
    game.send_signal(signal.SIGTERM if way == "term" else signal.SIGINT)
    code = game.wait(timeout=60)
    ended = time.monotonic()
    return ended - asked, code


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("exe")
    p.add_argument("demo")
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--settle", type=float, default=6.0, help="seconds in the menus (or race) before quitting")
    p.add_argument("--ways", default="term,int")
    p.add_argument("--race", action="store_true", help="quit from a race (-nofrontend) instead of the menus")
    a = p.parse_args()
    if "DISPLAY" not in os.environ:
        sys.exit("set DISPLAY to an X server of your own")
    extra = ["-nofrontend"] if a.race else []
    times = {w: [] for w in a.ways.split(",")}
    for _ in range(a.runs):
        for way in times:
            scratch = tempfile.mkdtemp(prefix="qrz_exit_")
            os.chmod(scratch, 0o700)
            try:
                took, code = one_run(a.exe, a.demo, way, a.settle, extra, scratch)
            except RuntimeError as e:
                print(f"{way}: {e}; the run is not counted", file=sys.stderr)
                continue
            finally:
                shutil.rmtree(scratch, ignore_errors=True)
            if code != 0:
                print(f"{way}: exit code {code}", file=sys.stderr)
            times[way].append(took)
    for way, t in times.items():
        if not t:
            continue
        print(f"{'race' if a.race else 'menus'} {way}: median {statistics.median(t) * 1000:.0f} ms, "
              f"{min(t) * 1000:.0f} to {max(t) * 1000:.0f} ms over {len(t)} runs")


if __name__ == "__main__":
    main()
