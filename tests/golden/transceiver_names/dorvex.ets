File format: entry list
Menu type: list
Title: "Connections for (table)"

start_entry
    entry: "N: Interface 3, Port 7 (sender)"
    sw_left: exec_file ./stub
end_entry

start_entry
    entry: "N: Interface 0, Port 12 (sender)"
    sw_left: exec_file ./stub
end_entry

start_entry
    entry: "N: Port 5 (sender)"
    sw_left: exec_file ./stub
end_entry

start_entry
    entry: "N: Port 4 (sender)"
    sw_left: exec_file ./stub
end_entry

start_entry
    entry: "N: Port 9 (sender)"
    sw_left: exec_file ./stub
end_entry

start_entry
    entry: "N: Unable to parse transceiver name (3_b) (sender)"
    sw_left: exec_file ./stub
end_entry

start_entry
    entry: "N: Unable to parse transceiver name (ant_main) (sender)"
    sw_left: exec_file ./stub
end_entry

start_entry
    entry: "N: Port -2 (sender)"
    sw_left: exec_file ./stub
end_entry

start_entry
    entry: "N: Port 5 (sender)"
    sw_left: exec_file ./stub
end_entry

start_entry
    entry: "N: Unable to parse transceiver name (a_txa) (sender)"
    sw_left: exec_file ./stub
end_entry

start_entry
    entry: "N: Unable to parse transceiver name (a_tx2147483648) (sender)"
    sw_left: exec_file ./stub
end_entry

start_entry
    entry: "N: Interface 7, Port 0 (sender)"
    sw_left: exec_file ./stub
end_entry

start_entry
    entry: "top.sub.node_a: Interface 1, Port 2 (sender)"
    sw_left: exec_file ./stub
end_entry

start_entry
    entry: ": Interface 3, Port 7 (sender)"
    sw_left: exec_file ./stub
end_entry

start_entry
    entry: "top.n_x: Unable to parse transceiver name (3_b) (sender)"
    sw_left: exec_file ./stub
end_entry

