#!/usr/bin/env bash
# The README's Slurm job-array recipe, as written there, submitted to a one-node Slurm that this
# test starts (munged, slurmctld and slurmd, all with their files in a temporary folder and on
# ports of their own), with /shared a temporary folder: every input is mixed exactly once and
# the results equal one tessaloom-mix run on one machine. The daemons are stopped at the end.
# shellcheck source=tests/package/lib.sh
source "$(dirname "$0")/lib.sh"
[ "$(id -u)" -eq 0 ] || skip "the test's slurmd runs jobs as root and needs root (CI runs the tests as root)"
need_commands slurmctld slurmd sbatch sinfo munged mungekey sox

# Stops a daemon by the process id in its pid file, and waits for it to go.
stop_daemon() {
    local pid_file=$1 pid
    [ -s "$pid_file" ] || return 0
    pid=$(cat "$pid_file")
    kill -TERM "$pid" 2>/dev/null || return 0
    for _ in $(seq 1 100); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
}

# Skips with the reason and the end of the daemon logs when the cluster cannot start here.
cannot_start() {
    local log
    for log in "$slurm"/*.log "$slurm"/munge/munged.log; do
        [ -f "$log" ] && { echo "--- $log"; tail -n 15 "$log"; }
    done
    skip "$1"
}

slurm="$work/slurm"
mkdir -p "$slurm/munge" "$slurm/state" "$slurm/spool"
chmod 700 "$slurm/munge"

# munge: a key of its own and a socket in the temporary folder.
mungekey -c -k "$slurm/munge/munge.key" >/dev/null 2>&1 || cannot_start "mungekey cannot make a key"
chmod 400 "$slurm/munge/munge.key"
on_exit 'stop_daemon "$slurm/munge/munged.pid"'
munged --force --key-file="$slurm/munge/munge.key" --socket="$slurm/munge/munge.sock" \
    --pid-file="$slurm/munge/munged.pid" --log-file="$slurm/munge/munged.log" \
    --seed-file="$slurm/munge/munged.seed" || cannot_start "munged does not start"

node=$(hostname -s)
# Ports of its own, away from a Slurm this machine may run already.
port=$((20000 + RANDOM % 20000))
# One node that declares 128 processors (its real count overridden): the 16 tasks of the
# recipe, 8 processors each, run side by side.
cat >"$slurm/slurm.conf" <<CONF
ClusterName=tessaloomtest
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$slurm/munge/munge.sock
StateSaveLocation=$slurm/state
SlurmdSpoolDir=$slurm/spool
SlurmctldPidFile=$slurm/slurmctld.pid
SlurmdPidFile=$slurm/slurmd.pid
SlurmctldLogFile=$slurm/slurmctld.log
SlurmdLogFile=$slurm/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
MpiDefault=none
ReturnToService=2
SlurmdParameters=config_overrides
NodeName=$node NodeAddr=127.0.0.1 CPUs=128 State=UNKNOWN
PartitionName=test Nodes=ALL Default=YES MaxTime=INFINITE State=UP
CONF
for variable in $(compgen -e | grep '^SLURM' || true); do unset "$variable"; done
export SLURM_CONF="$slurm/slurm.conf"

on_exit 'stop_daemon "$slurm/slurmctld.pid"'
on_exit 'stop_daemon "$slurm/slurmd.pid"'
slurmctld -f "$SLURM_CONF" || cannot_start "slurmctld does not start"
slurmd -f "$SLURM_CONF" || cannot_start "slurmd does not start"
# The node registers with the controller within moments; give it up to a minute.
for _ in $(seq 1 120); do
    state=$(sinfo -h -N -o '%T' 2>/dev/null | head -1)
    [ "$state" = idle ] && break
    sleep 0.5
done
[ "$state" = idle ] || cannot_start "the Slurm node did not come up (state: ${state:-none})"
echo "Slurm up: node $node, controller on port $port"

shared="$work/shared"
make_dataset "$shared"
export PATH="$TESSALOOM_BIN_DIR:$PATH"
tessaloom-mix --quiet --with "$shared/noise.wav" --out-dir "$work/one-machine" "$shared/dataset" ||
    fail "the one-machine run failed"

mkdir -p "$work/run"
readme_recipe slurm "$shared" >"$work/run/mix.sh"
grep -q '^#SBATCH --array=' "$work/run/mix.sh" || fail "README.md holds no Slurm job-array recipe"
echo "recipe:"
cat "$work/run/mix.sh"
# sbatch --wait returns when every task has ended, with the highest exit status among them; a
# job array that has not ended in 5 minutes (the test's limit is 10) fails.
(cd "$work/run" && timeout -k 10 300 sbatch --wait --quiet -o "$work/run/task-%a.out" mix.sh) ||
    { cat "$work/run"/task-*.out 2>/dev/null; fail "the job array failed"; }
cat "$work/run"/task-*.out >"$work/summaries"
tasks=$(ls "$work/run"/task-*.out | wc -l)
echo "$tasks tasks ran"
cat "$work/summaries"
check_every_input_mixed_once "$shared/mixed" "$work/one-machine" "$shared" "$work/summaries"
