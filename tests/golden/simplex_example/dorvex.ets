File format: entry list
Menu type: list
Title: "Connections for (uplink_7)"

start_entry
    entry: "campus.lab.host_4: Port 5 (sender)"
    sw_left: exec_file ./stub
end_entry

start_entry
    entry: "campus.lab.host_5: Port 4 (sender)"
    sw_left: exec_file ./stub
end_entry

start_entry
    entry: "campus.core.gateway: Port 9 (receiver)"
    sw_left: exec_file ./stub
end_entry

