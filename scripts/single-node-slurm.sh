#!/bin/sh
# Sets up a Slurm cluster of one node, this machine, to try the README's cluster
# recipe by hand: munged, slurmctld and slurmd on localhost, one partition
# "main" holding every core. For a manual check only: the build and the tests
# never run it, and nothing installs it. Needs root, and Debian's packages
# (apt-get install slurm-wlm munge). `sh scripts/single-node-slurm.sh stop`
# ends the three daemons again. An /etc/slurm/slurm.conf that was there before
# is kept as /etc/slurm/slurm.conf.before-carvalis (or, when that name is
# taken, with the time added): put it back by hand.
#
# The node does not pin tasks to their cores (TaskPlugin=task/none), as many
# sites do not: a task then sees the whole node, and only SLURM_CPUS_PER_TASK
# (or SLURM_CPUS_ON_NODE, without -c) tells it its share.
set -eu

pidfiles="/run/slurmd.pid /run/slurmctld.pid /run/munge/munged.pid"

if [ "${1:-}" = stop ]; then
    for pidfile in $pidfiles; do
        [ -s "$pidfile" ] && kill "$(cat "$pidfile")" 2>/dev/null || true
    done
    exit 0
fi

[ "$(id -u)" -eq 0 ] || { echo "run this as root" >&2; exit 2; }
for program in munged slurmctld slurmd sbatch; do
    command -v "$program" >/dev/null || { echo "$program is missing: apt-get install slurm-wlm munge" >&2; exit 2; }
done

host=$(hostname -s)
cpus=$(nproc)
# Slurm refuses a node that has less memory than it says; leave some aside.
memory=$(awk '/^MemTotal/ { print int($2 / 1024 * 0.9) }' /proc/meminfo)

# munge: the key the package made, or a new one.
[ -s /etc/munge/munge.key ] || mungekey --create --keyfile=/etc/munge/munge.key
chown munge:munge /etc/munge/munge.key
chmod 400 /etc/munge/munge.key
mkdir -p /run/munge /var/log/munge /var/lib/munge
chown munge:munge /run/munge /var/log/munge /var/lib/munge
[ -S /run/munge/munge.socket.2 ] && munge -n >/dev/null 2>&1 || runuser -u munge -- munged --force

mkdir -p /var/spool/slurmctld /var/spool/slurmd /var/log/slurm
chown slurm:slurm /var/spool/slurmctld /var/log/slurm
# A configuration that this script did not write is kept before it is
# replaced; one kept earlier is never written over.
conf=/etc/slurm/slurm.conf
marker="# Written by Carvalis's scripts/single-node-slurm.sh"
if [ -e "$conf" ] && ! grep -qxF "$marker" "$conf"; then
    kept=$conf.before-carvalis
    [ -e "$kept" ] && kept=$kept.$(date -u +%Y%m%dT%H%M%SZ)
    cp -p "$conf" "$kept"
    echo "the earlier $conf is kept as $kept" >&2
fi
mkdir -p /etc/slurm
cat >"$conf.new" <<EOF
$marker
ClusterName=single
SlurmctldHost=$host
AuthType=auth/munge
SlurmUser=slurm
SlurmctldPidFile=/run/slurmctld.pid
SlurmdPidFile=/run/slurmd.pid
StateSaveLocation=/var/spool/slurmctld
SlurmdSpoolDir=/var/spool/slurmd
SlurmctldLogFile=/var/log/slurm/slurmctld.log
SlurmdLogFile=/var/log/slurm/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
NodeName=$host CPUs=$cpus RealMemory=$memory State=UNKNOWN
PartitionName=main Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF
mv "$conf.new" "$conf"

[ -s /run/slurmctld.pid ] && kill -0 "$(cat /run/slurmctld.pid)" 2>/dev/null || slurmctld
[ -s /run/slurmd.pid ] && kill -0 "$(cat /run/slurmd.pid)" 2>/dev/null || slurmd

# The node takes a few seconds to register.
for _ in 1 2 3 4 5 6 7 8 9 10; do
    if sinfo --noheader --format=%t 2>/dev/null | grep -qE '^(idle|mix|alloc)'; then
        sinfo
        exit 0
    fi
    sleep 1
done
echo "the node did not come up: see /var/log/slurm/slurmctld.log and slurmd.log" >&2
exit 1
