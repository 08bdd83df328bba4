#!/usr/bin/env python3
"""Parses its arguments as Codex's command line does ("-c" overrides, options,
words such as exec or resume, then the prompt) and prints what it understood
as JSON. Exits 2 on a command line it cannot parse."""
import argparse
import json
import sys

parser = argparse.ArgumentParser(prog="codex")
parser.add_argument("-c", dest="overrides", action="append", default=[])
parser.add_argument("-s", dest="sandbox")
parser.add_argument("--skip-git-repo-check", action="store_true")
parser.add_argument("--ephemeral", action="store_true")
parser.add_argument("-o", dest="receipt")
parser.add_argument("--model")
parser.add_argument("words", nargs="*")
args = parser.parse_intermixed_args()
result = vars(args)
if result["words"] == ["exec", "-"] or result["words"][-1:] == ["-"]:
    result["stdin"] = sys.stdin.read()
json.dump(result, sys.stdout)
