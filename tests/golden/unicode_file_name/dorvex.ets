File format: entry list
Menu type: list
Title: "Connections for (Zürich_链路)"

start_entry
    entry: "校园.核心.路由器_1: Interface 3, Port 7"
    sw_left: exec_file ./stub
end_entry

start_entry
    entry: "校园.边缘.交换机_2: Port 12"
    sw_left: exec_file ./stub
end_entry

