File format: entry list
Menu type: list
Title: "Connections for (nul_link)"

start_entry
    entry: "campus.core.router_1: Interface 3, Port 7 (sender)"
    sw_left: exec_file ./stub
end_entry

start_entry
    entry: ": Unable to parse transceiver name () (receiver)"
    sw_left: exec_file ./stub
end_entry

