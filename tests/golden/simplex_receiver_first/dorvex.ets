File format: entry list
Menu type: list
Title: "Connections for (s)"

start_entry
    entry: "c: Port 7 (receiver)"
    sw_left: exec_file ./stub
end_entry

start_entry
    entry: "a: Port 1 (sender)"
    sw_left: exec_file ./stub
end_entry

