#!/bin/sh
# Closes its standard input without reading it.
exec 0<&-
sleep 0.2
echo closed
