/* bench_pairs: wall times of two commands taken in alternating pairs, so
 * that a change in the machine's load falls on both alike. It runs the
 * first command, then the second, the given number of times, each with
 * its output thrown away and the environment it was given itself, and
 * prints the median wall time of each in microseconds and the median of the
 * pairs' ratios in thousandths, all three as whole numbers.
 * Usage: bench_pairs <pairs> <command a...> -- <command b...> */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>

extern char **environ;

static double now_seconds(void) {
    struct timespec ts;
    (void)clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

/* Wall time of one run of argv; a run that fails ends the measurement. */
static double run_once(char **argv, const posix_spawn_file_actions_t *quiet) {
    pid_t pid;
    int status;
    double start = now_seconds();
    if (posix_spawn(&pid, argv[0], quiet, NULL, argv, environ) != 0 ||
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        fprintf(stderr, "bench_pairs: %s failed\n", argv[0]);
        exit(1);
    }
    return now_seconds() - start;
}

static int compare_doubles(const void *a, const void *b) {
    double x = *(const double *)a;
    double y = *(const double *)b;
    return (x > y) - (x < y);
}

static double median(double *values, int count) {
    qsort(values, (size_t)count, sizeof *values, compare_doubles);
    return count % 2 ? values[count / 2]
                     : (values[count / 2 - 1] + values[count / 2]) / 2;
}

int main(int argc, char **argv) {
    int pairs = argc > 1 ? atoi(argv[1]) : 0;
    char **command_a = argv + 2;
    char **command_b = NULL;
    posix_spawn_file_actions_t quiet;
    double *times_a;
    double *times_b;
    double *ratios;
    int i;
    for (i = 2; i < argc; i++) {
        if (strcmp(argv[i], "--") == 0) {
            argv[i] = NULL;
            command_b = argv + i + 1;
            break;
        }
    }
    if (pairs < 1 || command_b == NULL || command_a[0] == NULL ||
        command_b[0] == NULL) {
        fprintf(stderr,
                "usage: bench_pairs <pairs> <command a...> -- "
                "<command b...>\n");
        return 2;
    }
    times_a = calloc((size_t)pairs, sizeof *times_a);
    times_b = calloc((size_t)pairs, sizeof *times_b);
    ratios = calloc((size_t)pairs, sizeof *ratios);
    if (times_a == NULL || times_b == NULL || ratios == NULL) {
        fprintf(stderr, "bench_pairs: out of memory\n");
        return 1;
    }
    (void)posix_spawn_file_actions_init(&quiet);
    (void)posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    (void)posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    /* One pair first, unmeasured, to bring both into the page cache. */
    (void)run_once(command_a, &quiet);
    (void)run_once(command_b, &quiet);
    for (i = 0; i < pairs; i++) {
        times_a[i] = run_once(command_a, &quiet);
        times_b[i] = run_once(command_b, &quiet);
        ratios[i] = times_a[i] / times_b[i];
    }
    printf("%.0f %.0f %.0f\n", median(times_a, pairs) * 1e6,
           median(times_b, pairs) * 1e6, median(ratios, pairs) * 1e3);
    return 0;
}
