#!/usr/bin/env python3
"""Runs the README's command for several machines with two real ssh logins.

Usage: several_machines.py PATH-TO-b64extract README

The command is the one shell block of the README's "Many messages" section that
calls GNU parallel, run as it stands there with bash. Its two machines are this
one, twice: two sshd processes (Debian package openssh-server), one listening on
127.0.0.1 and one on 127.0.0.2, each with its own host key, configuration, log
and pid file, made in a fresh folder and stopped at the end whatever happens.
All the run needs is made in that folder:

- a home folder (its path holds a blank) with ~/nodes naming the two logins, a
  key pair made for the run, ~/.ssh/config (that key, the two servers' host
  keys as known hosts, their addresses and ports, batch mode), and the program
  installed there as without root, in ~/.local/bin;
- each server takes that key alone and starts each login in that home, as if
  the machines shared it, with ~/.local/bin first on PATH; it notes each command
  it is asked to run in a list of its own;
- a Maildir of the messages tests/many_messages.py makes for its run in which
  most messages stop the program (a repeated attachment name, status 3).

ssh reads its configuration from the home folder of the user's account, not from
HOME, so parallel is told to run `ssh -F ~/.ssh/config` ($PARALLEL_SSH); and
parallel, ssh and the logins keep their temporary files in the run's folder.

The run must end with the number of failed messages as its status, nothing on
standard output, standard error made of whole reports (each failing message's
path, then its log, with nothing of another inside it), ~/attachments holding
exactly one folder and one log per message with exactly what it must, each
server having been sent some of the jobs and the two together one per message,
and the real home folder untouched. Exits 77 (skipped) with the
reason when sshd, ssh, ssh-keygen or GNU parallel is missing, when 127.0.0.2 is
not a loopback address, as root when sshd's /run/sshd is missing, and as another
user when sshd does not start (it then logs in that user alone).
"""

from __future__ import annotations

import errno
import os
import pwd
import re
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import time
from pathlib import Path

import many_messages
import support

RUN_TIMEOUT_SECONDS = 120
START_TIMEOUT_SECONDS = 10
# Each job is an ssh login, which costs far more than the extraction: a few
# dozen messages keep the run to a few seconds.
MESSAGES = 24
NODES = {"node-a": "127.0.0.1", "node-b": "127.0.0.2"}
# The folders and files whose change would show that the run wrote into the
# real home folder: the folder itself (an entry made or removed there) and what
# ssh and parallel keep in it.
WATCHED = (".ssh", ".parallel")


class Skip(Exception):
    """The run cannot be made here, for the reason given."""


class CannotStart(Skip):
    """sshd does not start: as root, where all it needs is there, a fault."""


def tool(name: str, *extra_folders: str) -> str | None:
    """The absolute path of a program on PATH or in the extra folders, if any."""
    folders = os.pathsep.join([os.environ.get("PATH", os.defpath), *extra_folders])
    found = shutil.which(name, path=folders)
    return os.path.abspath(found) if found else None


def free_port(address: str) -> int:
    """A TCP port free on address when asked."""
    with socket.socket() as probe:
        try:
            probe.bind((address, 0))
        except OSError as error:
            if error.errno == errno.EADDRNOTAVAIL:
                raise Skip(f"{address} is not a loopback address of this machine")
            raise
        return probe.getsockname()[1]


def keygen(ssh_keygen: str, path: Path) -> str:
    """Makes an ed25519 key pair without passphrase at path; returns the public key."""
    subprocess.run([ssh_keygen, "-q", "-t", "ed25519", "-N", "", "-C", path.name,
                    "-f", str(path)], check=True)
    return path.with_name(path.name + ".pub").read_text()


def quoted(value: object) -> str:
    """A value of sshd_config or ssh_config, quoted: the paths hold a blank."""
    return f'"{value}"'


def sshd_config(folder: Path, address: str, port: int, user: str, home: Path,
                authorized_keys: Path, temporary: Path) -> str:
    """The configuration of one machine's server, its files in folder."""
    path = f"{home}/.local/bin:/usr/local/bin:/usr/bin:/bin"
    commands = shlex.quote(str(folder / "commands"))
    return "\n".join([
        f"ListenAddress {address}:{port}",
        f"HostKey {quoted(folder / 'host_key')}",
        f"PidFile {quoted(folder / 'sshd.pid')}",
        f"AuthorizedKeysFile {quoted(authorized_keys)}",
        # The keys lie under the system's temporary folder, which anyone may
        # write to: sshd would refuse them.
        "StrictModes no",
        f"AllowUsers {user}",
        "PermitRootLogin prohibit-password",
        "PubkeyAuthentication yes",
        "PasswordAuthentication no",
        "KbdInteractiveAuthentication no",
        "UsePAM no",
        # Nothing of the real home folder: no ~/.ssh/rc, no ~/.ssh/environment.
        "PermitUserRC no",
        "PermitUserEnvironment no",
        "AllowAgentForwarding no",
        "AllowTcpForwarding no",
        "X11Forwarding no",
        "PermitTunnel no",
        # parallel tries as many logins at once as it would run jobs, the
        # machine's cores, and uses no more than the server lets it start.
        "MaxStartups 200",
        "LogLevel VERBOSE",
        f"SetEnv {quoted('HOME=' + str(home))} {quoted('PATH=' + path)} "
        f"{quoted('TMPDIR=' + str(temporary))}",
        # sshd starts a login in the home of the account's passwd entry; this one
        # starts in HOME, the home the machines share, after noting its command.
        f"ForceCommand printf '%s\\n' \"$SSH_ORIGINAL_COMMAND\" >>{commands} &&"
        ' cd "$HOME" && exec "$SHELL" -c "$SSH_ORIGINAL_COMMAND"',
        "",
    ])


def start_server(sshd: str, folder: Path, address: str, config) -> tuple[subprocess.Popen, int]:
    """Starts sshd on a free port of address with the configuration
    config(folder, address, port), written into folder; returns the process,
    once it accepts connections, and the port. Raises CannotStart when it does
    not start."""
    log = folder / "sshd.log"
    for _ in range(3):
        port = free_port(address)
        (folder / "sshd_config").write_text(config(folder, address, port))
        checked = subprocess.run([sshd, "-t", "-f", str(folder / "sshd_config")],
                                 capture_output=True, text=True)
        if checked.returncode != 0:
            raise CannotStart(f"sshd refuses its configuration here: {checked.stderr.strip()}")
        server = subprocess.Popen([sshd, "-D", "-f", str(folder / "sshd_config"), "-E", str(log)])
        deadline = time.monotonic() + START_TIMEOUT_SECONDS
        while server.poll() is None and time.monotonic() < deadline:
            try:
                socket.create_connection((address, port), timeout=1).close()
                return server, port
            except OSError:
                time.sleep(0.05)
        stop(server)
        text = log.read_text(errors="replace") if log.exists() else ""
        if "Address already in use" not in text:
            raise CannotStart(f"sshd does not start on {address}:{port}: {text.strip()[-500:]}")
    raise CannotStart(f"sshd finds no free port on {address}")


def stop(server: subprocess.Popen) -> None:
    """Ends the server. Each login it started has a session of its own and ends
    with its connection, when the client side ends."""
    if server.poll() is None:
        server.terminate()
        try:
            server.wait(timeout=5)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()


def end_session(leader: int) -> None:
    """Kills every process left in the session that process leader started:
    parallel, its jobs (each in a process group of its own) and their ssh
    clients."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            # The session is the sixth field, the fourth after the name's ")".
            fields = Path("/proc", entry, "stat").read_text().rsplit(")", 1)[1].split()
            if int(fields[3]) == leader:
                os.kill(int(entry), signal.SIGKILL)
        except (OSError, IndexError, ValueError):
            continue  # ended meanwhile


def run_command(block: str, home: Path, environment: dict[str, str]
                ) -> subprocess.CompletedProcess:
    """Runs the block with bash in home, in a session of its own, which is ended
    if the run takes too long or the test is interrupted."""
    with subprocess.Popen(["bash", "-c", block], cwd=home, env=environment,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          start_new_session=True) as run:
        try:
            stdout, stderr = run.communicate(timeout=RUN_TIMEOUT_SECONDS)
        except BaseException:
            end_session(run.pid)
            raise
    return subprocess.CompletedProcess(run.args, run.returncode, stdout, stderr)


def make_home(home: Path, program: Path, user: str,
              ports: dict[str, int], host_keys: dict[str, str]) -> None:
    """The shared home: ~/nodes, ~/.ssh and the program in ~/.local/bin."""
    (home / ".local" / "bin").mkdir(parents=True)
    shutil.copy2(program, home / ".local" / "bin" / "b64extract")
    (home / ".ssh" / "known_hosts").write_text("".join(
        f"[{NODES[node]}]:{ports[node]} {' '.join(host_keys[node].split()[:2])}\n"
        for node in NODES))
    config = []
    for node, address in NODES.items():
        config += [f"Host {node}", f"  HostName {address}", f"  Port {ports[node]}"]
    config += [
        "Host *",
        f"  User {user}",
        f"  IdentityFile {quoted(home / '.ssh' / 'id_ed25519')}",
        "  IdentitiesOnly yes",
        f"  UserKnownHostsFile {quoted(home / '.ssh' / 'known_hosts')}",
        "  GlobalKnownHostsFile /dev/null",
        "  StrictHostKeyChecking yes",
        "  BatchMode yes",
        "  ControlMaster no",
        "",
    ]
    (home / ".ssh" / "config").write_text("\n".join(config))
    (home / "nodes").write_text("".join(node + "\n" for node in NODES))
    # GNU parallel asks for a citation once per user.
    (home / ".parallel").mkdir()
    (home / ".parallel" / "will-cite").touch()


def snapshot(home: Path) -> dict[str, tuple[int, int]]:
    """Modification time and size of the home folder and of all under WATCHED."""
    seen = {}
    paths = [home] + [path for watched in WATCHED for path in
                      ([home / watched, *(home / watched).rglob("*")]
                       if (home / watched).is_dir() else [])]
    for path in paths:
        status = path.lstat()
        seen[str(path)] = (status.st_mtime_ns, status.st_size)
    return seen


def jobs_run(commands: Path) -> int:
    """How many of the commands a server noted run the program. parallel sends
    a job's command in hexadecimal, in a perl one-liner."""
    count = 0
    for command in commands.read_text().splitlines() if commands.exists() else []:
        decoded = command + "".join(bytes.fromhex(run).decode("utf-8", "replace")
                                    for run in re.findall(r"\b(?:[0-9a-f]{2}){8,}\b", command))
        count += "b64extract" in decoded
    return count


def check_run(result: subprocess.CompletedProcess, home: Path, folders, jobs: dict[str, int]
              ) -> list[str]:
    """What is wrong with the run's outcome."""
    problems = []
    failing = sum(1 for folder in folders if folder.repeated)
    if result.returncode != failing:
        problems.append(f"exit status {result.returncode}, expected {failing}, the number of "
                        f"messages that failed")
    if result.stdout:
        problems.append(f"standard output is not empty: {result.stdout[:300]!r}")
    problems += many_messages.whole_reports(result.stderr, folders)
    expected: dict[str, object] = {}
    for folder in folders:
        expected[folder.name] = folder.files
        expected[folder.name + ".log"] = folder.log
        expected.update(folder.beside)
    attachments = home / "attachments"
    found = many_messages.folder_contents(attachments) if attachments.is_dir() else {}
    for name in sorted(set(expected) | set(found)):
        if found.get(name) != expected.get(name):
            problems.append(f"~/attachments/{name}: " + (
                "missing" if name not in found else "unexpected" if name not in expected
                else f"holds {str(found[name])[:200]}, expected {str(expected[name])[:200]}"))
    if sum(jobs.values()) != len(folders) or 0 in jobs.values():
        problems.append(f"the machines were sent {jobs} jobs, expected {len(folders)} in all "
                        f"and some on each")
    return problems


def main() -> int:
    if len(sys.argv) != 3:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    program, readme = Path(sys.argv[1]).resolve(), Path(sys.argv[2])
    # sshd must be called by its absolute path: it starts itself again for each login.
    tools = {"sshd": tool("sshd", "/usr/sbin", "/usr/local/sbin"), "ssh": tool("ssh"),
             "ssh-keygen": tool("ssh-keygen"), "parallel": tool("parallel")}
    for name, found in tools.items():
        if found is None:
            package = {"sshd": "openssh-server", "parallel": "parallel"}.get(name, "openssh-client")
            return support.skip(f"{name} is not installed (Debian package {package})")
    if "GNU parallel" not in subprocess.run([tools["parallel"], "--version"],
                                            capture_output=True, text=True).stdout:
        return support.skip(f"{tools['parallel']} is not GNU parallel (Debian package parallel)")
    if os.geteuid() == 0 and not os.path.isdir("/run/sshd"):
        return support.skip("sshd, run as root, needs /run/sshd, the empty folder it confines "
                            "its unprivileged part to, which the ssh service makes when it "
                            "starts (mkdir -m 755 /run/sshd as root)")
    account = pwd.getpwuid(os.getuid())
    if os.path.basename(account.pw_shell) in ("nologin", "false"):
        return support.skip(f"{account.pw_name} cannot log in: its shell is {account.pw_shell}")
    block = support.readme_block(readme, many_messages.SECTION, "parallel")
    real_homes = {Path(account.pw_dir), Path(os.environ.get("HOME", account.pw_dir))}
    before = {home: snapshot(home) for home in real_homes if home.is_dir()}

    with support.scratch("machines") as scratch:
        base = Path(scratch)
        home = base / "home dir"
        temporary = base / "tmp"
        temporary.mkdir()
        (home / ".ssh").mkdir(parents=True, mode=0o700)
        authorized = base / "authorized_keys"
        authorized.write_text(keygen(tools["ssh-keygen"], home / ".ssh" / "id_ed25519"))

        def config(folder: Path, address: str, port: int) -> str:
            return sshd_config(folder, address, port, account.pw_name, home, authorized,
                               temporary)

        servers, ports, host_keys = [], {}, {}
        try:
            for node, address in NODES.items():
                folder = base / node
                folder.mkdir()
                host_keys[node] = keygen(tools["ssh-keygen"], folder / "host_key")
                server, ports[node] = start_server(tools["sshd"], folder, address, config)
                servers.append(server)
            make_home(home, program, account.pw_name, ports, host_keys)
            messages = many_messages.make_messages("many")[:MESSAGES]
            folders = many_messages.write_maildir(home, messages)
            environment = dict(os.environ, HOME=str(home), TMPDIR=str(temporary),
                               PARALLEL_SSH=shlex.join([tools["ssh"], "-F", str(home / ".ssh" / "config")]))
            # No agent of the caller's: the run's key alone.
            environment.pop("SSH_AUTH_SOCK", None)
            started = time.monotonic()
            result = run_command(block, home, environment)
            seconds = time.monotonic() - started
        except Skip as reason:
            if isinstance(reason, CannotStart) and os.geteuid() == 0:
                print(f"FAILED: {reason}")
                return 1
            return support.skip(str(reason))
        except subprocess.TimeoutExpired:
            print(f"FAILED: the command did not end within {RUN_TIMEOUT_SECONDS} s")
            return 1
        finally:
            for server in servers:
                stop(server)
        jobs = {node: jobs_run(base / node / "commands") for node in NODES}
        problems = check_run(result, home, folders, jobs)
        if problems:
            for node in NODES:
                log = base / node / "sshd.log"
                problems.append(f"{node}'s sshd log ends: "
                                f"{log.read_text(errors='replace')[-1000:] if log.exists() else ''}")
    for real_home, seen in before.items():
        now = snapshot(real_home)
        changed = sorted(path for path in set(seen) | set(now) if seen.get(path) != now.get(path))
        if changed:
            problems.append(f"the run changed the real home folder: {changed}")
    for problem in problems:
        print(problem)
    print(f"several machines: {len(folders)} messages, jobs by machine {jobs}, "
          f"{seconds:.1f} s: {'FAILED' if problems else 'passed'}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
