/* bench_gen: writes the descriptions that the benchmark reads.
 *   bench_gen read <bytes>   a duplex link of about <bytes> bytes whose only
 *                            transmitter blocks are "transmitter a" ones, one
 *                            among every 4096 filler blocks, so that the
 *                            whole file is read;
 *   bench_gen ordinary       a duplex link of a few kilobytes: forty
 *                            attribute blocks, the two transmitters among
 *                            them;
 *   bench_gen labels <n>     a simplex link with <n> transmitter blocks and no
 *                            receiver, so that every block is kept.
 * The text goes to standard output. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv) {
    long long i;
    if (argc != (argc > 1 && strcmp(argv[1], "ordinary") == 0 ? 2 : 3)) {
        fprintf(stderr,
                "usage: bench_gen read <bytes> | ordinary | labels <n>\n");
        return 1;
    }
    if (strcmp(argv[1], "read") == 0) {
        const long long bytes = atoll(argv[2]);
        long long written = 0;
        written += printf(
            "Model name\t: bench\nObject name\t: bulk_link\n"
            "Object type\t: duplex_link\n");
        for (i = 0; written < bytes; i++) {
            if (i % 4096 == 0) {
                written += printf(
                    "\tattribute_name\t: transmitter a\n\tgroup\t: Physical\n"
                    "\tvalue\t: bench.site_%lld.router_%lld.pt_%lld_%lld\n",
                    i / 4096 % 97, i % 13, i % 7, i % 48);
            } else {
                written += printf(
                    "\tattribute_name\t: delay_%lld\n\tgroup\t: Physical\n"
                    "\tvalue\t: %lld\n",
                    i % 1000, i * 7919 % 1000003);
            }
        }
    } else if (strcmp(argv[1], "ordinary") == 0) {
        printf(
            "Model name\t: campus\nObject name\t: backbone_link\n"
            "Object type\t: duplex_link\n");
        for (i = 0; i < 40; i++) {
            if (i == 12 || i == 31) {
                printf(
                    "\tattribute_name\t: transmitter %c\n"
                    "\tgroup\t: Physical\n"
                    "\tvalue\t: campus.core.router_%lld.pt_3_%lld\n",
                    i == 12 ? 'a' : 'b', i, i % 8);
            } else {
                printf(
                    "\tattribute_name\t: physical attribute %lld\n"
                    "\tgroup\t: Physical\n\tvalue\t: %lld\n",
                    i, i * 7919 % 1000003);
            }
        }
    } else if (strcmp(argv[1], "labels") == 0) {
        const long long n = atoll(argv[2]);
        printf(
            "Model name\t: bench\nObject name\t: many_link\n"
            "Object type\t: simplex_link\n");
        for (i = 0; i < n; i++) {
            printf(
                "\tattribute_name\t: transmitter\n\tgroup\t: Physical\n"
                "\tvalue\t: bench.site_%lld.node_%lld.pt_%lld_%lld\n",
                i / 1000, i % 1000, i % 16, i % 48);
        }
    } else {
        fprintf(stderr,
                "usage: bench_gen read <bytes> | ordinary | labels <n>\n");
        return 1;
    }
    return fflush(stdout) != 0 || ferror(stdout);
}
