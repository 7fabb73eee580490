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
exactly one folder and one log per message with exactly what it must, both
servers having run the program for some of the messages and the two together
once for each, and the real home folder untouched. Exits 77 (skipped) with the
reason when sshd, ssh, ssh-keygen or GNU parallel is missing, or sshd cannot run
here.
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
        # The run's folders are made by tempfile, with modes sshd would refuse.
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
        "MaxSessions 200",
        "LogLevel VERBOSE",
        f"SetEnv {quoted('HOME=' + str(home))} {quoted('PATH=' + path)} "
        f"{quoted('TMPDIR=' + str(temporary))}",
        # sshd starts a login in the home of the account's passwd entry; this one
        # starts in HOME, the home the machines share, after noting its command.
        f"ForceCommand printf '%s\\n' \"$SSH_ORIGINAL_COMMAND\" >>{commands} &&"
        ' cd "$HOME" && exec "$SHELL" -c "$SSH_ORIGINAL_COMMAND"',
        "",
    ])


def start_server(sshd: str, folder: Path, address: str, write_config) -> tuple[subprocess.Popen, int]:
    """Starts sshd on a free port of address, with the configuration that
    write_config(port) writes into folder; returns the process, once it accepts
    connections, and the port. Raises Skip when sshd cannot run here."""
    log = folder / "sshd.log"
    for _ in range(3):
        port = free_port(address)
        write_config(port)
        checked = subprocess.run([sshd, "-t", "-f", str(folder / "sshd_config")],
                                 capture_output=True, text=True)
        if checked.returncode != 0:
            raise CannotStart(f"sshd refuses its configuration here: {checked.stderr.strip()}")
        # In a session of its own, so that the server and its logins are ended together.
        server = subprocess.Popen([sshd, "-D", "-f", str(folder / "sshd_config"), "-E", str(log)],
                                  start_new_session=True)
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
    """Ends the server and the logins it started."""
    if server.poll() is None:
        os.killpg(server.pid, signal.SIGTERM)
        try:
            server.wait(timeout=5)
        except subprocess.TimeoutExpired:
            os.killpg(server.pid, signal.SIGKILL)
            server.wait()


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
        problems.append(f"the servers ran the program {jobs} times, expected {len(folders)} "
                        f"in all and some on each")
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
        servers, ports, host_keys = [], {}, {}
        try:
            for node, address in NODES.items():
                folder = base / node
                folder.mkdir()
                host_keys[node] = keygen(tools["ssh-keygen"], folder / "host_key")
                server, ports[node] = start_server(
                    tools["sshd"], folder, address,
                    lambda port, folder=folder, address=address: (folder / "sshd_config").write_text(
                        sshd_config(folder, address, port, account.pw_name, home, authorized,
                                    temporary)))
                servers.append(server)
            make_home(home, program, account.pw_name, ports, host_keys)
            folders = many_messages.write_maildir(home, many_messages.make_messages("many")[:MESSAGES])
            environment = dict(os.environ, HOME=str(home), TMPDIR=str(temporary),
                               PARALLEL_SSH="ssh -F " + shlex.quote(str(home / ".ssh" / "config")))
            environment.pop("SSH_AUTH_SOCK", None)
            started = time.monotonic()
            result = subprocess.run(["bash", "-c", block], cwd=home, env=environment,
                                    capture_output=True, timeout=RUN_TIMEOUT_SECONDS)
            seconds = time.monotonic() - started
        except Skip as reason:
            if isinstance(reason, CannotStart) and os.geteuid() == 0:
                print(f"FAILED: {reason}")
                return 1
            return support.skip(str(reason))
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
        if snapshot(real_home) != seen:
            problems.append(f"the run changed the real home folder {real_home}")
    for problem in problems:
        print(problem)
    print(f"several machines: {len(folders)} messages, {jobs} run on each machine, "
          f"{seconds:.1f} s: {'FAILED' if problems else 'passed'}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
