#!/bin/sh
# Exits at once while a background child keeps stdout and stderr open.
sleep 300 &
echo "child $!"
echo done
