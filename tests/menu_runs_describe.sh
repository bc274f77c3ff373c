# describe <n> <count>: a duplex description named link_<n> with <count>
# transceivers: blocks of "transmitter a", then one "transmitter b", which
# ends the reading. For the scripts that run the program many at once.
describe() {
    awk -v n="$1" -v count="$2" 'BEGIN {
        printf "Model name\t: campus\nObject name\t: link_%d\n", n
        for (i = 1; i < count; i++) {
            printf "\tattribute_name\t: transmitter a\n\tgroup\t: Physical\n"
            printf "\tvalue\t: campus.core.router_%d.pt_%d_%d\n", n, i, n
        }
        printf "\tattribute_name\t: transmitter b\n\tgroup\t: Physical\n"
        printf "\tvalue\t: campus.edge.switch_%d.pt_0_1\n", n
    }'
}
