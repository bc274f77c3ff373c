File format: entry list
Menu type: list
Title: "Connections for (e)"

start_entry
    entry: ": Unable to parse transceiver name (	attribute_name	: transmitter)"
    sw_left: exec_file ./stub
end_entry

