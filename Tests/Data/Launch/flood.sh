#!/bin/sh
# Copies standard input to standard output and writes a large block to
# standard error at the same time.
head -c 1048576 /dev/zero | tr '\0' 'e' >&2 &
cat
wait
