#!/bin/sh
# Ignores SIGTERM, prints its child's pid and keeps the output pipes open
# through that child.
trap '' TERM
sleep 300 &
echo "child $!"
while :; do wait; done
