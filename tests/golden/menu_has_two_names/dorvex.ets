File format: entry list
Menu type: list
Title: "Connections for (tap_3)"

start_entry
    entry: "campus.bus.station_a: Unable to parse transceiver name (ant_main)"
    sw_left: exec_file ./stub
end_entry

