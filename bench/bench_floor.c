/* bench_floor: the floor of the port-info job. It reads the description
 * named by its argument line by line with fgets, as the utility does, and
 * writes a menu-sized file, "floor.ets", in the current directory. */
#include <stdio.h>

#define FLOOR_BUF_SIZE 512

static const char floor_menu[] =
    "File format: entry list\n"
    "Menu type: list\n"
    "Title: \"Connections for (backbone_link)\"\n\n"
    "start_entry\n"
    "    entry: \"campus.core.router_1: Interface 3, Port 7\"\n"
    "    sw_left: exec_file ./stub\n"
    "end_entry\n\n"
    "start_entry\n"
    "    entry: \"campus.edge.switch_2: Interface 0, Port 12\"\n"
    "    sw_left: exec_file ./stub\n"
    "end_entry\n\n";

int main(int argc, char **argv) {
    char line_buf[FLOOR_BUF_SIZE];
    FILE *desc_file;
    FILE *menu_file;
    if (argc != 2 || (desc_file = fopen(argv[1], "r")) == NULL) {
        return 1;
    }
    while (fgets(line_buf, FLOOR_BUF_SIZE - 1, desc_file) != NULL) {
    }
    (void)fclose(desc_file);
    menu_file = fopen("floor.ets", "w");
    if (menu_file == NULL) {
        return 1;
    }
    (void)fputs(floor_menu, menu_file);
    return fclose(menu_file) != 0;
}
