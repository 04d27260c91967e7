#pragma once
// The byte relay under both guest links, apart from the socket families it joins so that
// it can be tested over TCP on the loopback address.
#include <functional>

namespace vsock {

// Opens the far side of one relayed connection: a connected descriptor, or -1.
using Connector = std::function<int()>;

// Accepts connections on a listening socket for ever, relaying each one both ways to a
// fresh `connect()` on a thread of its own. Returns when the listener is shut down or
// closed, or when no thread can be started for a connection.
void accept_loop(int listener, Connector connect);

// Relays one pair both ways until both directions have ended, then closes both. Each
// direction half-closes its destination when its source ends, so either end's close
// reaches the other.
void relay(int accepted, int connected);

}  // namespace vsock
