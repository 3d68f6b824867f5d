#!/usr/bin/env bash
# scripts/setup.sh while another package manager holds apt's and dpkg's locks: it waits, says so, and goes on
# once they are free; held for longer than it may wait, it fails with apt's message. Needs root and the
# network (it runs "apt-get update"); it installs nothing: "cmake" is only made to look missing.
set -euo pipefail
cd "$(dirname "$0")/../.."

if [ "$(id -u)" -ne 0 ]; then
    echo "lock-wait: run as root, it takes the package manager's locks" >&2
    exit 2
fi

work=$(mktemp -d)
holder_pid=
setup_pid=
cleanup() {
    if [ -n "$holder_pid" ]; then kill "$holder_pid" 2>/dev/null || true; fi
    if [ -n "$setup_pid" ]; then kill "$setup_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

# dpkg-query reports one installed package as missing, so that setup.sh reaches apt-get.
mkdir "$work/bin"
cat >"$work/bin/dpkg-query" <<'SHIM'
#!/usr/bin/env bash
if [ "${!#}" = cmake ]; then exit 1; fi
exec /usr/bin/dpkg-query "$@"
SHIM
chmod +x "$work/bin/dpkg-query"

# apt and dpkg lock with fcntl (not flock), as a running apt-get would hold them; held until released.
hold_locks() {
    rm -f "$work/held"
    perl -e '
        use Fcntl qw(F_SETLKW F_WRLCK SEEK_SET O_RDWR);
        my ($flag, @paths) = @ARGV;
        my @handles;
        for my $path (@paths) {
            sysopen(my $handle, $path, O_RDWR) or die "$path: $!";
            my $whole_file = pack("s s x4 q q l x4", F_WRLCK, SEEK_SET, 0, 0, 0);
            fcntl($handle, F_SETLKW, $whole_file) or die "$path: $!";
            push @handles, $handle;
        }
        open(my $done, ">", $flag) or die; close($done);
        sleep 600;
    ' "$work/held" /var/lib/apt/lists/lock /var/lib/dpkg/lock-frontend &
    holder_pid=$!
    while [ ! -e "$work/held" ]; do
        kill -0 "$holder_pid" || { echo "lock-wait: could not take the locks" >&2; exit 2; }
        sleep 0.1
    done
}

release_locks() {
    kill "$holder_pid"
    wait "$holder_pid" 2>/dev/null || true
    holder_pid=
}

start_setup() {
    PATH="$work/bin:$PATH" MARLQUENT_APT_LOCK_WAIT=$1 scripts/setup.sh >"$work/out" 2>&1 &
    setup_pid=$!
}

# Waits for setup to end, at most two minutes; its exit status.
finish_setup() {
    local status=0
    for _ in $(seq 1200); do
        kill -0 "$setup_pid" 2>/dev/null || break
        sleep 0.1
    done
    wait "$setup_pid" || status=$?
    cat "$work/out"
    return "$status"
}

failures=0
fail() {
    echo "lock-wait: FAILED: $*" >&2
    failures=$((failures + 1))
}

echo "lock-wait: the locks are held until setup says it waits; it may wait 120 s"
hold_locks
start_setup 120
for _ in $(seq 600); do
    if grep -q "waiting up to 120 s" "$work/out" || ! kill -0 "$setup_pid" 2>/dev/null; then break; fi
    sleep 0.1
done
grep -q "waiting up to 120 s" "$work/out" || fail "no line said that setup waits"
release_locks
finish_setup || fail "setup did not go on once the locks were free"
grep -q "setup: done" "$work/out" || fail "setup did not finish"

echo "lock-wait: the locks are held longer than setup may wait (4 s)"
hold_locks
start_setup 4
if finish_setup; then fail "setup went on although the locks were still held"; fi
grep -q "Could not get lock" "$work/out" || fail "apt's message about the lock was not shown"
release_locks

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "lock-wait: passed"
