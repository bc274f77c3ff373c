stale menu from an earlier run
