#!/bin/sh
# Draws an agent's approval menu the way a text interface does: rules,
# colours, cursor moves, a marker drawn in place, and the cursor parked.
printf '\033[2J\033[H'
printf '\033[38;5;244m──────────────────────────────────────────\033[0m\r\n'
printf ' \033[1mBash command\033[0m\r\n'
printf '\r\n'
printf '   rm -rf build\r\n'
printf '\r\n'
printf ' Do you want to proceed?\r\n'
printf '   1. Yes\r\n'
printf '   2. Yes, and don'"'"'t ask again for rm commands\r\n'
printf '   3. No, and tell Claude what to do differently \033[2m(esc)\033[0m\r\n'
printf '\033[38;5;244m──────────────────────────────────────────\033[0m\r\n'
# the selection marker moves onto option 1
printf '\033[7;2H\033[36m❯\033[0m'
printf '\033[12;1H'
printf 'ready\n'
exec sleep 30
