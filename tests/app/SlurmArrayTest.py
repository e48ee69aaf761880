#!/usr/bin/env python3
"""examples/slurm/movie.sbatch on a real Slurm started for this test alone.

munged, slurmctld and slurmd for one node run from a temporary folder (their
own key, configuration, state, logs, sockets and free ports) and are stopped
at the end whatever happens. The script's three steps are submitted with
sbatch on a 200-frame trajectory with 4 array tasks; every frame must equal,
byte for byte, the frame of one --all-frames run, and each task must have
read its share of the file alone (its --stats line). Where Slurm cannot be
started the test says why and fails.

usage: SlurmArrayTest.py VANTREL-RENDER SOURCE-FOLDER
"""

import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

FRAMES = 200
TASKS = 4
TIMEOUT = 60  # seconds for the whole test, from the daemons' start
NODE = "vantrel-node"


class Failure(Exception):
    pass


def free_ports(count):
    sockets = [socket.socket() for _ in range(count)]
    for s in sockets:
        s.bind(("127.0.0.1", 0))
    ports = [s.getsockname()[1] for s in sockets]
    for s in sockets:
        s.close()
    return ports


def logs_of(folder):
    """The jobs' logs, for a failure's message."""
    text = ""
    for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
        with open(os.path.join(folder, name), errors="replace") as f:
            text += f"--- {name}\n" + f.read()
    return text


def trajectory():
    """200 frames of 30 to 60 atoms, some titles step numbers."""
    lines = []
    for frame in range(1, FRAMES + 1):
        atoms = 30 + (frame * 13) % 31
        lines.append(str(atoms))
        lines.append(str(frame * 500) if frame % 3 == 0 else f"step {frame}")
        for a in range(atoms):
            x = (a * 0.37 + frame * 0.011) % 9 - 4.5
            y = (a * a * 0.13 - frame * 0.007) % 7 - 3.5
            z = (a * 0.71 + frame * 0.003) % 5 - 2.5
            lines.append(f"{'CHONS'[(a + frame) % 5]} {x:.4f} {y:.4f} {z:.4f}")
    return "\n".join(lines) + "\n"


class Cluster:
    """One node's Slurm and its munged, all inside folder."""

    def __init__(self, folder):
        self.folder = folder
        self.daemons = []
        self.env = dict(os.environ)
        self.env["SLURM_CONF"] = os.path.join(folder, "slurm.conf")

    def path(self, name):
        return os.path.join(self.folder, name)

    def start(self):
        if os.geteuid() != 0:
            raise Failure("Slurm cannot start: the test must run as root (slurmd starts jobs as their user)")
        for tool in ("munged", "mungekey", "slurmctld", "slurmd", "sbatch", "squeue", "scontrol"):
            if shutil.which(tool) is None:
                raise Failure(f"Slurm cannot start: {tool} is missing (tools/vantrel.sh test installs slurm-wlm and munge)")
        os.makedirs(self.path("munge"), mode=0o700)
        key = self.path("munge/munge.key")
        subprocess.run(["mungekey", "--create", "--keyfile", key], check=True)
        os.chmod(key, 0o400)
        socket_path = self.path("munge/munge.socket")
        self.spawn("munged", ["munged", "--foreground", "--force", "--key-file", key, "--socket", socket_path,
                              "--pid-file", self.path("munge/munged.pid"), "--log-file", self.path("munge/munged.log"),
                              "--seed-file", self.path("munge/munged.seed"), "--num-threads", "2"])
        self.wait_for(lambda: os.path.exists(socket_path), "munged's socket", self.path("munge/munged.log"))

        node = subprocess.run(["slurmd", "-C"], capture_output=True, text=True, check=True).stdout.split("\n")[0]
        hardware = dict(field.split("=", 1) for field in node.split()[1:])
        cpus = len(os.sched_getaffinity(0))
        memory = int(hardware.get("RealMemory", "1024")) * 9 // 10
        controller_port, node_port = free_ports(2)
        host = socket.gethostname().split(".")[0]
        for name in ("ctld", "d"):
            os.makedirs(self.path(name))
        with open(self.path("slurm.conf"), "w") as conf:
            conf.write(f"""ClusterName=vantreltest
SlurmctldHost={host}(127.0.0.1)
SlurmctldPort={controller_port}
SlurmdPort={node_port}
AuthType=auth/munge
AuthInfo=socket={socket_path}
CredType=cred/munge
SlurmUser=root
SlurmdUser=root
StateSaveLocation={self.path("ctld")}
SlurmdSpoolDir={self.path("d")}
SlurmctldPidFile={self.path("slurmctld.pid")}
SlurmdPidFile={self.path("slurmd.pid")}
SlurmctldLogFile={self.path("slurmctld.log")}
SlurmdLogFile={self.path("slurmd.log")}
PlugStackConfig={self.path("plugstack.conf")}
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SwitchType=switch/none
MpiDefault=none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/builtin
ReturnToService=2
SlurmctldDebug=info
SlurmdDebug=info
NodeName={NODE} NodeHostname={host} NodeAddr=127.0.0.1 CPUs={cpus} RealMemory={memory} State=UNKNOWN
PartitionName=movie Nodes={NODE} Default=YES MaxTime=INFINITE State=UP
""")
        open(self.path("plugstack.conf"), "w").close()
        self.spawn("slurmctld", ["slurmctld", "-D", "-i", "-f", self.path("slurm.conf")])
        self.spawn("slurmd", ["slurmd", "-D", "-N", NODE, "-f", self.path("slurm.conf")])
        self.wait_for(self.node_idle, f"node {NODE} to be idle", self.path("slurmd.log"))

    def spawn(self, name, argv):
        log = open(self.path(name + ".out"), "w")
        process = subprocess.Popen(argv, stdout=log, stderr=subprocess.STDOUT, env=self.env, start_new_session=True)
        self.daemons.append((name, process))

    def node_idle(self):
        state = subprocess.run(["scontrol", "show", "node", NODE], capture_output=True, text=True, env=self.env)
        return state.returncode == 0 and re.search(r"State=IDLE\b", state.stdout) is not None

    def wait_for(self, ready, what, log):
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            for name, process in self.daemons:
                if process.poll() is not None:
                    raise Failure(f"Slurm cannot start: {name} ended with status {process.returncode}:\n"
                                  + self.tail(self.path(name + ".out")) + self.tail(log))
            if ready():
                return
            time.sleep(0.2)
        raise Failure(f"Slurm cannot start: no {what} within 20 s:\n" + self.tail(log))

    @staticmethod
    def tail(path, lines=15):
        try:
            with open(path, errors="replace") as f:
                return "".join(f.readlines()[-lines:])
        except OSError:
            return ""

    def stop(self):
        # Each daemon in its own session: the group goes, jobs' processes too.
        for _, process in reversed(self.daemons):
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        for _, process in reversed(self.daemons):
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()


def run_test(render, source, folder):
    cluster = Cluster(os.path.join(folder, "slurm"))
    os.makedirs(cluster.folder)
    # Stopped on every way out: an error, a failed check, a signal.
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, lambda *_: sys.exit(1))
    try:
        start = time.monotonic()
        cluster.start()
        data = os.path.join(folder, "data")
        os.makedirs(data)
        input_path = os.path.join(data, "traj.xyz")
        with open(input_path, "w") as f:
            f.write(trajectory())
        options = ["--fit", "--turn", "15,-40", "--atom-size", "11", "--width", "170", "--height", "160"]
        env = dict(cluster.env, VANTREL_RENDER=render, MOVIE_CPUS="1")
        submitted = subprocess.run(["bash", os.path.join(source, "examples/slurm/movie.sbatch"), input_path,
                                    os.path.join(data, "movie"), str(TASKS), *options],
                                   capture_output=True, text=True, env=env, cwd=data)
        if submitted.returncode != 0:
            raise Failure("sbatch refused the script's jobs:\n" + submitted.stdout + submitted.stderr)
        ids = submitted.stdout.split()
        print("submitted:", submitted.stdout.strip())

        # Bounded: every job leaves the queue, or the test fails.
        while True:
            queue = subprocess.run(["squeue", "--noheader", "--format=%i %T %r"], capture_output=True, text=True,
                                   env=cluster.env)
            if queue.returncode == 0 and queue.stdout.strip() == "":
                break
            # A step that failed leaves the ones after it waiting for ever.
            if "DependencyNeverSatisfied" in queue.stdout:
                raise Failure("a step failed, so the steps after it can never run:\n" + queue.stdout
                              + logs_of(os.path.join(data, "movie", "logs")))
            if time.monotonic() - start > TIMEOUT:
                raise Failure(f"the jobs did not end within {TIMEOUT} s:\n{queue.stdout}{queue.stderr}"
                              + logs_of(os.path.join(data, "movie", "logs"))
                              + cluster.tail(cluster.path("slurmctld.log")))
            time.sleep(0.3)
        print(f"jobs done {time.monotonic() - start:.1f} s after the daemons' start")

        movie = os.path.join(data, "movie")
        logs = {name: open(os.path.join(movie, "logs", name), errors="replace").read()
                for name in sorted(os.listdir(os.path.join(movie, "logs")))}
        for name, text in logs.items():
            print(f"--- {name}\n{text}", end="")
        expected_logs = ["draw-%d.log" % k for k in range(TASKS)] + ["join.log", "view.log"]
        if sorted(logs) != sorted(expected_logs):
            raise Failure(f"logs {sorted(logs)}, not {expected_logs}: a step did not run")

        # One run on this machine, outside Slurm.
        whole = os.path.join(data, "whole")
        os.makedirs(whole)
        subprocess.run([render, "--all-frames", *options, input_path, os.path.join(whole, "frame-%06d.png")],
                       check=True)
        expected = sorted(os.listdir(whole))
        drawn = sorted(n for n in os.listdir(movie) if n.startswith("frame-"))
        if len(expected) != FRAMES or drawn != expected:
            raise Failure(f"the array drew {len(drawn)} frames, one run {len(expected)}")
        for name in expected:
            with open(os.path.join(whole, name), "rb") as a, open(os.path.join(movie, name), "rb") as b:
                if a.read() != b.read():
                    raise Failure(f"{name} differs from the one run's")

        # Each task read exactly the bytes of its 50 frames, as the index has them.
        size = os.path.getsize(input_path)
        with open(os.path.join(movie, "view.txt")) as f:
            view = f.read()
        index = [int(line.split()[0]) for line in view.split("index %d\n" % FRAMES)[1].split("\n")[:FRAMES]]
        starts = index + [size]
        # With --fit the view step reads the file twice: bounds and index, then
        # the atoms that decide the fit.
        view_read = re.search(r"read (\d+) bytes", logs["view.log"])
        if view_read is None or int(view_read.group(1)) != 2 * size:
            raise Failure(f"the view step read {view_read.group(0) if view_read else 'nothing told'}, "
                          f"not the whole file twice ({2 * size} bytes)")
        for k in range(TASKS):
            read = re.search(r"read (\d+) bytes of .*, drew (\d+) frames", logs["draw-%d.log" % k])
            share = FRAMES // TASKS
            wanted = starts[(k + 1) * share] - starts[k * share]
            if read is None or (int(read.group(1)), int(read.group(2))) != (wanted, share):
                raise Failure(f"task {k} read {read.group(0) if read else 'nothing told'}, not {wanted} bytes of "
                              f"{share} frames")
        if shutil.which("ffmpeg") and not os.path.getsize(os.path.join(movie, "movie.mp4")):
            raise Failure("the join step left no movie")
        print(f"ok: {FRAMES} frames from {TASKS} tasks equal one run; each task read its {size // TASKS}-odd bytes "
              f"({time.monotonic() - start:.1f} s)")
    finally:
        cluster.stop()


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    render, source = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    folder = tempfile.mkdtemp(prefix="vantrel-slurm-")
    try:
        run_test(render, source, folder)
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
