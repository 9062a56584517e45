/* The floor the NewSol bell's fan-out is measured against: a minimal NewSol server in C, one
   thread, one epoll set, no queues and no log. It accepts on 127.0.0.1 (port chosen by the
   system) and writes each pushed event frame to every connected client with one non-blocking
   send each. Benchmarks only. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct NewSolCFloor NewSolCFloor;

/* Listens and starts the thread; NULL when that failed. */
NewSolCFloor* NewSolCFloorStart(void);
/* The port listened on. */
uint16_t NewSolCFloorPort(const NewSolCFloor* floor);
/* Clients connected now. Any thread. */
int NewSolCFloorClients(NewSolCFloor* floor);
/* Hands a camera number to the thread, which sends its frame to every client at once. */
void NewSolCFloorPush(NewSolCFloor* floor, int32_t camera);
/* Stops and joins the thread, closes every socket and frees floor. */
void NewSolCFloorStop(NewSolCFloor* floor);

#ifdef __cplusplus
}
#endif
