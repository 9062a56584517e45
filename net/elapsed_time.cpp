/*
 * Turns a steady-clock start moment into elapsed milliseconds, rounded down.
 */
#include "net/elapsed_time.h"

long long ElapsedMs(SteadyClock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count();
}
