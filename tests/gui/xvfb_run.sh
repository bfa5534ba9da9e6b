#!/bin/sh
# xvfb-run with a display number of its own for each run. An X server that was just stopped
# removes its socket when it ends, also after another server has taken the same number, so two
# runs one after the other on the same number leave the second one's program without a display.
# Starting the search at a number taken from this process's id keeps runs that follow each other
# apart; -a still skips numbers in use.
exec xvfb-run -a -n "$((100 + $$ % 800))" "$@"
