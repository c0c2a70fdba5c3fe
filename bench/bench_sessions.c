/*
 * Labels per second on eight sessions, driven by 1, 2, 4 and 8 threads.
 *
 *     bench_sessions [LABELS_PER_SESSION]     (default 250)
 *
 * Eight sessions each print to a file of their own in a private temporary folder. With T
 * threads, thread t drives sessions t, t + T, ...: it selects each in turn and describes
 * and prints one label on it (the label of bench/session_label.h: text, a barcode with a
 * counter, a TrueType line, a picture and a library-drawn QR Code), until every session
 * has printed its labels. Every run prints the same labels; the table shows labels per
 * second and the speed-up over one thread, for the whole label and for the label without
 * its TrueType line (the font engine serves all sessions under one lock), and the
 * machine's core count.
 */
#define _GNU_SOURCE
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>
#include <winkrom.h>

#include "session_label.h"

enum { SESSIONS = 8 };

struct Run {
    KromSession* sessions[SESSIONS];
    int threads;
    int labels;  /* per session */
    int truetype;
    unsigned char dib[SESSION_DIB_SIZE];
    int failed;
};

struct Worker {
    struct Run* run;
    int index;
};

static void* drive(void* arg) {
    struct Worker* w = arg;
    struct Run* run = w->run;
    for (int n = 1; n <= run->labels; ++n) {
        for (int s = w->index; s < SESSIONS; s += run->threads) {
            K_Session_Select(run->sessions[s]);
            if (session_label_of(s, n, run->dib, run->truetype) != 0) __atomic_store_n(&run->failed, 1, __ATOMIC_RELAXED);
        }
    }
    K_Session_Select(NULL);
    return NULL;
}

static double seconds(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* Labels per second for one thread count; 0 when something failed. */
static double measure(const char* folder, int threads, int labels, int truetype) {
    struct Run run = {.threads = threads, .labels = labels, .truetype = truetype};
    session_label_picture(run.dib);
    void* dcs[SESSIONS];
    for (int s = 0; s < SESSIONS; ++s) {
        char target[512];
        snprintf(target, sizeof target, "file:%s/station%d.prn", folder, s);
        run.sessions[s] = K_Session_New();
        if (run.sessions[s] == NULL) return 0;
        K_Session_Select(run.sessions[s]);
        K_Set_DebugDialog(0);
        if (K_CreatePrn(10, target) != 0) return 0;
        dcs[s] = K_Create_VirtualDC(203);
        K_Set_PrinterDC(dcs[s]);
    }
    K_Session_Select(NULL);

    pthread_t ids[SESSIONS];
    struct Worker workers[SESSIONS];
    const double start = seconds();
    for (int t = 0; t < threads; ++t) {
        workers[t] = (struct Worker){&run, t};
        pthread_create(&ids[t], NULL, drive, &workers[t]);
    }
    for (int t = 0; t < threads; ++t) pthread_join(ids[t], NULL);
    const double elapsed = seconds() - start;

    for (int s = 0; s < SESSIONS; ++s) {
        K_Session_Free(run.sessions[s]);
        K_Delete_DC(dcs[s]);
    }
    return run.failed ? 0 : SESSIONS * (double)labels / elapsed;
}

int main(int argc, char** argv) {
    const int labels = argc > 1 ? atoi(argv[1]) : 250;
    if (labels < 1) {
        fprintf(stderr, "usage: bench_sessions [LABELS_PER_SESSION]\n");
        return 2;
    }
    const char* tmp = getenv("TMPDIR");
    char dir[512];
    snprintf(dir, sizeof dir, "%s/krom-bench-sessions-XXXXXX", tmp != NULL && *tmp != 0 ? tmp : "/tmp");
    const char* made = mkdtemp(dir);
    if (made == NULL) {
        perror("bench_sessions: mkdtemp");
        return 1;
    }

    /* One round first, so that fonts, code pages and the drawing library are loaded. */
    measure(made, SESSIONS, 5, 1);
    printf("sessions: %d, labels per session: %d, cores: %ld\n", SESSIONS, labels, sysconf(_SC_NPROCESSORS_ONLN));
    printf("%8s %16s %9s %16s %9s\n", "threads", "labels/s", "speed-up", "no TrueType", "speed-up");
    double one[2] = {0, 0};
    int status = 0;
    for (int threads = 1; threads <= SESSIONS && status == 0; threads *= 2) {
        double rate[2];
        for (int kind = 0; kind < 2; ++kind) {
            rate[kind] = measure(made, threads, labels, kind == 0);
            if (rate[kind] == 0) {
                fprintf(stderr, "bench_sessions: a label failed with %d threads\n", threads);
                status = 1;
                break;
            }
            if (threads == 1) one[kind] = rate[kind];
        }
        if (status == 0)
            printf("%8d %16.0f %8.2fx %16.0f %8.2fx\n", threads, rate[0], rate[0] / one[0], rate[1], rate[1] / one[1]);
    }
    for (int s = 0; s < SESSIONS; ++s) {
        char path[600];
        snprintf(path, sizeof path, "%s/station%d.prn", made, s);
        unlink(path);
    }
    rmdir(made);
    return status;
}
