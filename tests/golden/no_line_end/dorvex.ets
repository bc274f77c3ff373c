File format: entry list
Menu type: list
Title: "Connections for (lone_link)"

