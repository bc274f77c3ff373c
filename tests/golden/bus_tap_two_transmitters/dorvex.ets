File format: entry list
Menu type: list
Title: "Connections for (t)"

start_entry
    entry: "a: Interface 1, Port 2"
    sw_left: exec_file ./stub
end_entry

