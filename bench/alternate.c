/*
 * Times two programs side by side, each run a whole new process (spawn, dynamic loading,
 * main, exit, wait): A, then B, then A again, RUNS times each, so that both see the same
 * machine load. Prints the median wall time of each in milliseconds, the ratio of the
 * medians (A / B), and the largest peak resident memory of each in KiB, on one line:
 *
 *     MEDIAN_A MEDIAN_B RATIO PEAK_A PEAK_B
 *
 *     alternate RUNS A [ARGS...] -- B [ARGS...]
 *
 * What the programs write to their standard output is discarded; a program that fails
 * stops the timing (exit status 1).
 */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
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

/* One run: its wall time in ms, its peak memory in KiB through *peak; < 0 on failure. */
static double run(char** argv, const posix_spawn_file_actions_t* quiet, long* peak) {
    double start = now_ms();
    pid_t pid;
    if (posix_spawn(&pid, argv[0], quiet, NULL, argv, environ) != 0) {
        perror(argv[0]);
        return -1;
    }
    int status;
    struct rusage use;
    if (wait4(pid, &status, 0, &use) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "alternate: %s failed\n", argv[0]);
        return -1;
    }
    double took = now_ms() - start;
    if (use.ru_maxrss > *peak) *peak = use.ru_maxrss;
    return took;
}

int main(int argc, char** argv) {
    int split = 0;
    for (int i = 2; i < argc; ++i) {
        if (strcmp(argv[i], "--") == 0) {
            split = i;
            break;
        }
    }
    if (argc < 5 || split < 3 || split == argc - 1) {
        fprintf(stderr, "usage: alternate RUNS A [ARGS...] -- B [ARGS...]\n");
        return 2;
    }
    int runs = atoi(argv[1]);
    if (runs < 1) runs = 1;
    argv[split] = NULL;
    char** a = argv + 2;
    char** b = argv + split + 1;
    double* ta = malloc(sizeof(double) * (size_t)runs);
    double* tb = malloc(sizeof(double) * (size_t)runs);
    if (ta == NULL || tb == NULL) return 1;
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    long peak_a = 0, peak_b = 0;
    for (int i = 0; i < runs; ++i) {
        if ((ta[i] = run(a, &quiet, &peak_a)) < 0) return 1;
        if ((tb[i] = run(b, &quiet, &peak_b)) < 0) return 1;
    }
    qsort(ta, (size_t)runs, sizeof(double), by_value);
    qsort(tb, (size_t)runs, sizeof(double), by_value);
    double ma = ta[runs / 2], mb = tb[runs / 2];
    printf("%.3f %.3f %.4f %ld %ld\n", ma, mb, mb > 0 ? ma / mb : 0.0, peak_a, peak_b);
    free(ta);
    free(tb);
    return 0;
}
