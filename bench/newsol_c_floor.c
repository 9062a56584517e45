/* A minimal one-thread epoll NewSol server in C: the floor for the bell's fan-out figures. */
#define _GNU_SOURCE
#include "newsol_c_floor.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

/* Serves NewSol event frames to loopback clients from one background thread. Start opens the
   listener, a pipe and an epoll set, then launches the loop. A push only writes a camera number
   into the pipe; the loop reads it, builds the frame and sends it to each client, so pushing
   threads never touch a client socket. Other threads see the loop's progress through the atomic
   client count. Stop must be the last call, since it joins the thread and frees the structure. */
enum { kFloorMaxClients = 16384, kFloorBatch = 256, kFrameBytes = 24 };

struct NewSolCFloor {
    int hListen;
    int hEpoll;
    /* The loop waits on the read end [0]; pushes go into the write end [1]. */
    int vecPipeFds[2];
    uint16_t nPort;
    pthread_t hThread;
    atomic_int stop;
    atomic_int clientCount;
    /* Entries below clientCount are the live clients. Only the loop thread changes them while it
       runs, so the array has no lock. */
    int vecClients[kFloorMaxClients];
};

static void BuildFrame(int32_t camera, uint8_t* frame)
{
    static const uint8_t head[] = {0x7E, 0xF4, 0xF2, 0xE7, 0x00, 0x11, 0x06, 'a', 'd', 'm', 'i', 'n'};
    const uint32_t value = (uint32_t)camera;
    memset(frame, 0, kFrameBytes);
    memcpy(frame, head, sizeof head);
    /* The camera goes in big-endian: 4321 is 0x10E1, so bytes 19 to 22 become 00 00 10 E1. Bytes
       12 to 18 stay zero from the memset. */
    frame[19] = (uint8_t)(value >> 24);
    frame[20] = (uint8_t)(value >> 16);
    frame[21] = (uint8_t)(value >> 8);
    frame[22] = (uint8_t)value;
    frame[23] = 0x7E;
}

static void RemoveClient(NewSolCFloor* floor, int fd)
{
    const int count = atomic_load(&floor->clientCount);
    for (int i = 0; i < count; ++i) {
        if (floor->vecClients[i] == fd) {
            /* The last entry fills the gap, so removal doesn't keep the clients in order: taking
               index 0 out of three moves index 2 there and leaves two. */
            floor->vecClients[i] = floor->vecClients[count - 1];
            atomic_store(&floor->clientCount, count - 1);
            break;
        }
    }
    close(fd);
}

static void* FloorRun(void* argument)
{
    NewSolCFloor* floor = argument;
    struct epoll_event events[kFloorBatch];
    while (!atomic_load(&floor->stop)) {
        /* The 100 ms limit lets the loop look at the stop flag even when no descriptor is ready. */
        const int ready = epoll_wait(floor->hEpoll, events, kFloorBatch, 100);
        for (int i = 0; i < ready; ++i) {
            const int fd = events[i].data.fd;
            if (fd == floor->hListen) {
                int client;
                while ((client = accept4(floor->hListen, NULL, NULL, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0) {
                    const int count = atomic_load(&floor->clientCount);
                    /* A connection beyond the limit is accepted and closed at once; left in the
                       queue, it would keep the listener ready and the loop spinning. */
                    if (count == kFloorMaxClients) {
                        close(client);
                        continue;
                    }
                    struct epoll_event event = {.events = EPOLLIN, .data.fd = client};
                    epoll_ctl(floor->hEpoll, EPOLL_CTL_ADD, client, &event);
                    floor->vecClients[count] = client;
                    atomic_store(&floor->clientCount, count + 1);
                }
            } else if (fd == floor->vecPipeFds[0]) {
                int32_t cameras[kFloorBatch];
                const ssize_t got = read(fd, cameras, sizeof cameras);
                /* One read can take several waiting pushes: 12 bytes give three cameras. The
                   signed division turns a failed read (-1) into zero rounds. */
                for (ssize_t k = 0; k < got / (ssize_t)sizeof cameras[0]; ++k) {
                    uint8_t frame[kFrameBytes];
                    BuildFrame(cameras[k], frame);
                    const int count = atomic_load(&floor->clientCount);
                    for (int c = 0; c < count; ++c)
                        send(floor->vecClients[c], frame, sizeof frame, MSG_NOSIGNAL | MSG_DONTWAIT);
                }
            } else {
                uint8_t scratch[4096];
                /* Bytes from a client are thrown away, but they must be read or epoll would report
                   the socket again and again. Zero means the client closed its end. */
                const ssize_t got = recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
                if (got == 0)
                    RemoveClient(floor, fd);
            }
        }
    }
    return NULL;
}

NewSolCFloor* NewSolCFloorStart(void)
{
    NewSolCFloor* floor = calloc(1, sizeof *floor);
    if (floor == NULL)
        return NULL;
    floor->hListen = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    struct sockaddr_in address = {.sin_family = AF_INET, .sin_addr.s_addr = htonl(INADDR_LOOPBACK)};
    socklen_t length = sizeof address;
    /* The pipe is made last, so a failure at any step leaves at most the listener to close. Port 0
       in the address lets the system choose, and getsockname reads the choice back. */
    if (floor->hListen < 0 || bind(floor->hListen, (struct sockaddr*)&address, sizeof address) != 0 ||
        listen(floor->hListen, 4096) != 0 ||
        getsockname(floor->hListen, (struct sockaddr*)&address, &length) != 0 ||
        pipe2(floor->vecPipeFds, O_CLOEXEC) != 0) {
        if (floor->hListen >= 0)
            close(floor->hListen);
        free(floor);
        return NULL;
    }
    floor->nPort = ntohs(address.sin_port);
    floor->hEpoll = epoll_create1(EPOLL_CLOEXEC);
    struct epoll_event event = {.events = EPOLLIN, .data.fd = floor->hListen};
    epoll_ctl(floor->hEpoll, EPOLL_CTL_ADD, floor->hListen, &event);
    event.data.fd = floor->vecPipeFds[0];
    epoll_ctl(floor->hEpoll, EPOLL_CTL_ADD, floor->vecPipeFds[0], &event);
    pthread_create(&floor->hThread, NULL, FloorRun, floor);
    return floor;
}

uint16_t NewSolCFloorPort(const NewSolCFloor* floor)
{
    return floor->nPort;
}

int NewSolCFloorClients(NewSolCFloor* floor)
{
    return atomic_load(&floor->clientCount);
}

void NewSolCFloorPush(NewSolCFloor* floor, int32_t camera)
{
    (void)!write(floor->vecPipeFds[1], &camera, sizeof camera);
}

void NewSolCFloorStop(NewSolCFloor* floor)
{
    /* The flag is set before the push, so the loop finds it set once it has handled the wake-up. */
    atomic_store(&floor->stop, 1);
    NewSolCFloorPush(floor, 0); /* wakes the wait */
    pthread_join(floor->hThread, NULL);
    const int count = atomic_load(&floor->clientCount);
    for (int i = 0; i < count; ++i)
        close(floor->vecClients[i]);
    close(floor->hListen);
    close(floor->vecPipeFds[0]);
    close(floor->vecPipeFds[1]);
    close(floor->hEpoll);
    free(floor);
}
