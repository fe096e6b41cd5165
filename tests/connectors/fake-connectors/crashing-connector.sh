#!/bin/sh
# A connector that answers the handshake, starts a process of its own that would outlive it,
# appends both process ids to $1, and exits with an error at the next request.
sleep 1000 &
echo "$$ $!" >> "$1"
read -r line
echo '{"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2024-11-05","capabilities":{},"serverInfo":{"name":"crashing","version":"1"}}}'
read -r line
read -r line
exit 3
