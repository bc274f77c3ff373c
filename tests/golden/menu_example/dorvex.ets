File format: entry list
Menu type: list
Title: "Connections for (hub_link)"

start_entry
    entry: "alpha: Port 0"
    sw_left: exec_file ./stub
end_entry

start_entry
    entry: "beta: Interface 1, Port 2"
    sw_left: exec_file ./stub
end_entry

