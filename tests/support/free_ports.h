#pragma once
// Finding a run of free ports for servers that listen on a range of them (a range cannot ask the
// system for port 0).

#include <cstdint>

// True when a listener could bind port on every address right now (released again at once); a
// port held only by connections in TIME_WAIT counts as free, as it does for the listeners.
bool PortIsFree(uint16_t port);

// A first port with count free ports from it on, found from ports the system hands out (another
// program may still take one before the server does; that race is accepted). 0 when none found.
uint16_t FindFreePorts(int count);
