File format: entry list
Menu type: list
Title: "Connections for (right)"

start_entry
    entry: "campus.core.router_1: Interface 3, Port 7"
    sw_left: exec_file ./stub
end_entry

start_entry
    entry: "campus.edge.switch_2: Interface 0, Port 12"
    sw_left: exec_file ./stub
end_entry

