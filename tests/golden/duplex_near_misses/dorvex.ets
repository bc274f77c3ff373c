File format: entry list
Menu type: list
Title: "Connections for (d)"

start_entry
    entry: "hit_a: Interface 5, Port 6"
    sw_left: exec_file ./stub
end_entry

start_entry
    entry: "hit_b: Interface 7, Port 8"
    sw_left: exec_file ./stub
end_entry

