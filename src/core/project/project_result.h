#pragma once

// Result codes of the project check; 7 is not used.
enum class ProjectResult : int {
    pj_success = 0,
    no_pj_name = 1,
    no_add_pg = 2,
    pg_file_lose = 3,
    pg_mac_overlap = 4,
    triad_no_sel = 5,
    mac_and_triad_overlap = 6,
    encrypt_no_data = 8,
    offline_no_key = 9,
    no_item_select = 10,
};

// The message key the window shows for a result; "pj_cfg_err" for a code it does not know.
const char *projectResultKey(int code);
