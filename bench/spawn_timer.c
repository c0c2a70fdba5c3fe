/*
 * Runs a program RUNS times, one after another, each as a whole new process (spawn,
 * dynamic loading, main, exit, wait), and prints the median and the mean wall time of a
 * run in milliseconds.
 *
 *     spawn_timer RUNS PROGRAM [ARGS...]
 */
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

static double now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static int by_value(const void* a, const void* b) {
    double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: spawn_timer RUNS PROGRAM [ARGS...]\n");
        return 2;
    }
    int runs = atoi(argv[1]);
    if (runs < 1) runs = 1;
    double* times = malloc(sizeof(double) * (size_t)runs);
    if (times == NULL) return 1;
    double total = 0;
    for (int i = 0; i < runs; ++i) {
        double start = now_ms();
        pid_t pid;
        if (posix_spawn(&pid, argv[2], NULL, NULL, argv + 2, environ) != 0) {
            perror(argv[2]);
            return 1;
        }
        int status;
        if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            fprintf(stderr, "spawn_timer: %s failed\n", argv[2]);
            return 1;
        }
        times[i] = now_ms() - start;
        total += times[i];
    }
    qsort(times, (size_t)runs, sizeof(double), by_value);
    printf("%.3f %.3f\n", times[runs / 2], total / runs);
    free(times);
    return 0;
}
