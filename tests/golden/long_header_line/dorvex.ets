File format: entry list
Menu type: list
Title: "Connections for (from_the_second_piece)"

start_entry
    entry: "n: Interface 1, Port 1"
    sw_left: exec_file ./stub
end_entry

