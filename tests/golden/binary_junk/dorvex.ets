File format: entry list
Menu type: list
Title: "Connections for (junk_link)"

start_entry
    entry: ": Unable to parse transceiver name (	value	: §¦wÒ0IÎ¡s²2ôrrİ2p«…r2õg8qd/nÍGÎÛiçÔ¿ô 8îßÂD±à›@AË¤€)"
    sw_left: exec_file ./stub
end_entry

