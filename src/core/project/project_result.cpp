/*
 * Maps a project check result to its message key. The switch has no default, so a compiler can
 * warn about an enumerator without a case, while unlisted codes such as 7 reach the last return.
 */
#include "project/project_result.h"

const char *projectResultKey(int code)
{
    switch (static_cast<ProjectResult>(code)) {
    case ProjectResult::pj_success: return "";
    case ProjectResult::no_pj_name: return "pj_n_empty";
    case ProjectResult::no_add_pg: return "no_load_pg";
    case ProjectResult::pg_file_lose: return "pg_file_lose";
    case ProjectResult::pg_mac_overlap: return "mac_pg_ol";
    case ProjectResult::triad_no_sel: return "no_sel_triad";
    case ProjectResult::mac_and_triad_overlap: return "mac_triad_ol";
    case ProjectResult::encrypt_no_data: return "no_load_en";
    case ProjectResult::offline_no_key: return "off_psw_empty";
    case ProjectResult::no_item_select: return "unsel_item";
    }
    return "pj_cfg_err";
}
