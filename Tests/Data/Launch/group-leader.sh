#!/bin/sh
# Ignores the polite signals and keeps a child in its process group; writes the
# child's pid to the file named by $1.
trap '' TERM HUP INT
sleep 300 &
echo $! > "$1"
while :; do wait; done
