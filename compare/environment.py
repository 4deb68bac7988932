"""The machine and the checkout that the figures were taken on, for the JSON export and the
page."""

import os
import platform
import subprocess

from compare.programs import INSTALLED, ROOT


def environment() -> dict:
    """The machine and checkout the figures were taken on."""
    info = {"processor": platform.processor() or platform.machine(),
            "cores": os.cpu_count(), "kernel": f"{platform.system()} {platform.release()}",
            "memory_kib": None, "python": platform.python_version(), "commit": None}
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as f:
            for line in f:
                if line.startswith("model name"):
                    info["processor"] = line.partition(":")[2].strip()
                    break
        with open("/proc/meminfo", encoding="utf-8") as f:
            for line in f:
                if line.startswith("MemTotal:"):
                    info["memory_kib"] = int(line.split()[1])
    except (OSError, ValueError):
        pass
    info.update(project_commit())
    return info


def project_commit(root=ROOT, installed: bool = INSTALLED) -> dict:
    """The commit of the project's own checkout ("commit", and "modified" when it has
    uncommitted changes), or {} when the scripts do not run from one: an installed tree has no
    commit, even where it lies inside someone else's checkout, and neither has a copy of these
    scripts in another project's tree. The git settings of the environment (GIT_DIR and the
    like) are left out, so that they cannot point the question at another repository. The
    checkout is only read: git status takes no lock on its index, which a run ended half-way
    (a signal, a file-size limit) would leave behind to fail the user's next git command."""
    if installed:
        return {}
    env = {k: v for k, v in os.environ.items() if not k.startswith("GIT_")}

    def git(*args):
        return subprocess.run(["git", "-C", str(root), *args], capture_output=True, text=True,
                              timeout=10, env=env, stdin=subprocess.DEVNULL)
    try:
        top = git("rev-parse", "--show-toplevel", "HEAD")
        lines = top.stdout.split("\n")
        if top.returncode != 0 or len(lines) < 2 or \
                os.path.realpath(lines[0]) != os.path.realpath(root):
            return {}
        dirty = git("--no-optional-locks", "status", "--porcelain", "--untracked-files=no")
        return {"commit": lines[1].strip(), "modified": bool(dirty.stdout.strip())}
    except (OSError, subprocess.TimeoutExpired):
        return {}
