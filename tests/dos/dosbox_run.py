"""One headless DOSBox run in a folder of its own: the batch file it calls,
its configuration and its HOME, bounded by `timeout` (SIGTERM, so files
keep their data)."""
import os
import subprocess

CONF = ("[sdl]\noutput=surface\n[cpu]\ncore=normal\ncputype=386\ncycles=max\n"
        "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n[midi]\nmpu401=none\n")


def write_batch(drive_c, lines):
    """C:\\RUN.BAT with CR LF line ends."""
    with open(os.path.join(drive_c, "RUN.BAT"), "wb") as f:
        f.write("".join(line + "\r\n" for line in lines).encode("ascii"))


def run_dosbox(root, dosbox, mounts, seconds):
    """Runs DOSBox on `mounts` (its -c commands before `c:`), then
    CALL RUN.BAT; its output goes to root/dosbox.log. False when it did not
    finish within `seconds`."""
    conf = os.path.join(root, "dosbox.conf")
    with open(conf, "w") as f:
        f.write(CONF)
    home = os.path.join(root, "home")
    os.makedirs(home, exist_ok=True)
    env = dict(os.environ, HOME=home, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    argv = ["timeout", "-k", "5", str(seconds), dosbox, "-conf", conf]
    for command in mounts + ["c:", "CALL RUN.BAT"]:
        argv += ["-c", command]
    with open(os.path.join(root, "dosbox.log"), "wb") as log:
        status = subprocess.run(argv, env=env, stdout=log, stderr=subprocess.STDOUT).returncode
    return status not in (124, 137)
