File format: entry list
Menu type: list
Title: "Connections for (q"uote)"

start_entry
    entry: "say "hi"\there: Interface 1, Port 2"
    sw_left: exec_file ./stub
end_entry

