#!/usr/bin/env python3
"""Parses its arguments as Claude Code's command line does (options, then an
optional prompt) and prints what it understood as JSON. Exits 2 on a command
line it cannot parse, as a real option parser would."""
import argparse
import json
import sys

parser = argparse.ArgumentParser(prog="claude", exit_on_error=True)
parser.add_argument("--session-id")
parser.add_argument("--resume")
parser.add_argument("--mcp-config")
parser.add_argument("--append-system-prompt")
parser.add_argument("--agents")
parser.add_argument("--agent")
parser.add_argument("--model")
parser.add_argument("-p", "--print", action="store_true")
parser.add_argument("--tools")
parser.add_argument("--no-session-persistence", action="store_true")
parser.add_argument("--add-dir")
parser.add_argument("--allowedTools")
parser.add_argument("prompt", nargs="?")
args = parser.parse_args()
json.dump(vars(args), sys.stdout)
