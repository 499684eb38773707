#!/bin/sh
# Placeholder until the network lab lands.
echo "skipped: the network lab is not built yet" >&2
exit 77
