/*
 * Holds the language catalogue to keys and texts spelled out here, so that a change to either side
 * shows up as a failure. The checks take two routes: some walk the rows of language_string
 * directly and read the raw UTF-8 pointers, others ask languageStringTable() for a map from key to
 * a list of decoded texts. In both forms index 0 is Chinese and index 1 is English. The checks go
 * from the whole to the particular: keys and their order, both languages present in each row,
 * exact wording of chosen rows, line counts, and the map form. No test changes the catalogue, so
 * they can run in any order.
 */
#include "language/language.h"

#include <gtest/gtest.h>

#include <QString>
#include <set>
#include <string>
#include <vector>

namespace {

// The catalogue's keys, in catalogue order, kept apart from the catalogue itself.
const std::vector<std::string> expectedKeys = {
    "init_err", "init_f_err", "file", "language", "exit", "chip", "cur_chip", "sel_chip", "connect",
    "cur_rate", "sel_rate", "help", "help_doc", "out_kst", "ck_update", "cking_update",
    "ck_update_f", "server_v", "cur_v", "download", "update", "about", "copyright", "release_date",
    "yes", "no", "ok", "cancel", "please_wait", "v_update", "find_new_v", "v_update_ask",
    "dld_update", "have_dld", "dld_success", "dld_fail", "unzip_fail", "del_old_ask", "kst_success",
    "kst_fail", "chip_success", "chip_unknown", "chip_fail", "kst_update", "kst_up_prep",
    "kst_updating", "kst_restart", "kst_v_low", "kst_v_hight", "kst_v_nspt", "kst_v_nmatch",
    "kst_boot", "kst_up_success", "kst_up_fail", "pg_dld", "stop_dld", "dlding", "ret_success",
    "ret_fail", "start_ck", "timeout", "start_dld", "dld_kst_ck_pj", "kst_hsame_pj", "kst_pj_erase",
    "dld_pj_tkst", "set_off_tkst", "dld_mac_tkst", "dld_encd_tkst", "dld_kst_ock", "st_dld_tchip",
    "ck_pj_img_ok", "ck_pj_img_err", "init_chip_ok", "init_chip_err", "er_full_ok", "er_full_err",
    "er_sector_ok", "er_sector_err", "er_chip_ok", "er_chip_err", "dld_pg_tchip", "dld_mac_tran",
    "dld_encrypt_tran", "dld_mac_tchip", "dld_triad_tchip", "off_triad_lack", "dld_encrypt_tchip",
    "dld_chip_err", "dld_tchip_o", "dld_cfg_md", "define_cfg", "import_cfg_f", "save_cfg_f",
    "save_success", "save_fail", "cfg_f", "load_cfg", "reload_cfg", "rm_cfg", "load_success",
    "load_fail", "reload_success", "reload_fail", "cfg_f_ept", "cfg_f_err", "dld_pj_cfg",
    "project_edit", "project_name", "pj_n_empty", "pj_cfg_err", "pj_dld_cfg", "er_full",
    "er_sector", "program", "addr", "addr_empty", "size", "align_size", "add_program", "add_err",
    "edit_program", "rm_program", "edit_err", "pg_data_view", "load_program", "pg_addr",
    "addr_ch_ask", "loading_pg", "load_pg_err", "pg_d_viewing", "no_load_pg", "pg_file_lose",
    "out_of_scope", "out_range", "allow_scope", "pg_overlap", "overlap_area", "load", "save",
    "reset_chip", "auto_start", "enable", "unenable", "set_en", "set_all_en", "set_unen",
    "set_all_unen", "dld_kst_chip", "dld_kst", "dld_chip", "off_dld", "set_off_dld", "off_times",
    "off_password", "off_psw_empty", "dld_mac", "mac_cfg", "set_mac", "flash", "info", "len",
    "dfmt", "data", "auto_add", "sidx", "eidx", "step", "mac_pg_ol", "d_no_match", "mac_triad_ol",
    "dld_triad", "triad_cfg", "set_triad", "no_sel_triad", "off_triad", "rd_triad_info",
    "rd_kst_tinfo", "sup_max_num", "have_num", "sup_dld_num", "rd_first_triad", "del_triad",
    "del_atriad", "del_triad_ask", "er_triad_area", "er_tarea_ask", "er_triad_tips", "dld_data",
    "dld_triad_kst", "load_tfile_tips", "tfile_n_exist", "load_triad", "triad_err_l", "triad_err_d",
    "triad_d_num", "open_file_err", "no_triad_d", "triad_full", "allow_d_num", "dld_encrypt",
    "encrypt_cfg", "set_encrypt", "no_load_en", "en_off_sw", "anti_in_sw", "debug_pt_en",
    "debug_key", "addr_offset", "encrypt_key", "load_en_file", "en_file_err", "set_en_ask",
    "retry_ask", "dangerous", "hd_ignore", "ignore_ask", "en_ask", "kst_ctrl", "pj_number",
    "del_pj", "del_all_pj", "del_all_pj_ask", "del_npj", "del_npj_ask", "pj_n_exist", "set_to_cur",
    "set_to_cur_pj", "statr_auto_dld", "off_err_note", "rd_mac", "rd_cur_mac", "rd_n_mac",
    "off_set", "off_set_cur", "off_set_num", "off_get", "off_get_cur", "off_get_num", "off_total",
    "off_used", "off_remain", "fun_ctrl", "lock", "set_lock", "unlock", "set_unlock", "rst_chip",
    "er_chip", "er_chip_a", "er_chip_ask", "rd_efuse", "rd_chip_ef", "rd_chip_info", "rd_info",
    "rd_phy_info", "read_chip", "save_to_file", "save_to_file_ask", "pg_cfg", "unsel_item",
    "load_en_f", "NOP",
    // Added by the tool's own features.
    "update_by_pkg",
    "upd_busy", "upd_transport", "upd_status", "upd_timed_out", "upd_reply_incomplete",
    "upd_no_sign", "upd_manifest_bad", "upd_bad_sign", "upd_wrong_product", "upd_wrong_platform",
    "upd_wrong_mode", "upd_not_newer", "upd_address", "upd_no_length", "upd_size", "upd_hash",
    "upd_truncated", "upd_stalled", "upd_deadline", "upd_file", "upd_not_zip", "upd_unsafe_member",
    "upd_no_exe", "upd_conflict", "upd_link", "upd_unpack_write", "upd_no_module",
    "log_copy", "log_select_all", "log_save_as", "log_file", "verify_dld",
    "dld_verify_chip", "recent_file", "mac_kept_in", "pj_left_out", "tool_cfg", "tool_cfg_mend", "tool_cfg_refused",
    "pg_too_large", "d_reread",
    // The production line's records view.
    "line", "rec_view", "rec_title", "rec_range", "rec_range_all", "rec_range_hour",
    "rec_range_shift", "rec_range_today", "rec_range_day", "rec_range_week", "rec_range_custom",
    "rec_station", "rec_all_stations", "rec_programmer", "rec_all_programmers", "rec_result",
    "rec_all_results", "rec_passed", "rec_failed", "rec_stopped", "rec_lot", "rec_refresh",
    "rec_export", "rec_loading", "rec_counts", "rec_db_none", "rec_db_fail", "rec_pool",
    "rec_pool_low", "rec_pool_empty", "rec_pool_none", "rec_exported", "rec_export_fail",
    "rec_col_time", "rec_col_station", "rec_col_programmer", "rec_col_chip", "rec_col_project",
    "rec_col_mac", "rec_col_result", "rec_col_step", "rec_col_seconds", "rec_col_lot",
    "chart_hours", "chart_steps", "chart_times", "chart_seconds", "rec_charts_missing",
    // The line station view.
    "st_view", "st_title", "st_find", "st_start_all", "st_stop_all", "st_start", "st_stop",
    "st_idle", "st_waiting", "st_present", "st_step", "st_verify_ok", "st_verify_bad", "st_passed",
    "st_failed_at", "st_stopped", "st_removed", "st_lost", "st_back", "st_slot_stopped",
    "st_slot_stopped_why", "st_counts", "st_mac", "st_pass", "st_fail", "st_none_found",
    "st_twin_serial", "st_check_fail", "st_no_mac_file",
};

// Looks for one UTF-16 unit from U+4E00 to U+9FFF, both ends included. "是(Y)" counts because 是 is
// U+662F, while a text of only full-width punctuation such as ！ (U+FF01) does not. Characters
// beyond U+FFFF arrive as surrogate pairs, which lie above the range, so they are not seen. An
// empty text gives false.
bool hasHan(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
            return true;
    return false;
}

} // namespace

// Order matters here as well as content: a row moved within the catalogue fails even when the set
// of keys is unchanged. A new key therefore has to be put at the same place in both lists.
TEST(LanguageString, KeysAreTheExpectedListInOrder)
{
    // Fixes the length of the expected list itself. Without it, a key removed from both the list
    // and the catalogue would go unnoticed. Adding or removing a key means changing this number
    // too.
    ASSERT_EQ(expectedKeys.size(), 382u);
    std::vector<std::string> keys;
    // Building a std::string from a null pointer is undefined, so a null key is turned into a
    // visible marker, which then fails the comparison below under its row number.
    for (const LanguageStringRow &row : language_string)
        keys.push_back(row.key ? row.key : "<null>");
    // Only an EXPECT, so that a wrong length does not end the test before the loop has named the
    // row where the lists part.
    EXPECT_EQ(keys.size(), expectedKeys.size());
    // The shorter length bounds the index, which keeps both lookups in range when the sizes
    // differ. The ASSERT stops at the first mismatch, because one inserted row shifts each row
    // after it and would report them all. If the extra rows are at the end, the loop passes and
    // only the size check fails.
    for (std::size_t i = 0; i < std::min(keys.size(), expectedKeys.size()); ++i)
        ASSERT_EQ(keys[i], expectedKeys[i]) << "first difference at row " << i;

    // A set drops repeats, so it is smaller than the vector if a key occurs twice. The order check
    // alone would pass a key that is doubled in both lists.
    const std::set<std::string> unique(keys.begin(), keys.end());
    EXPECT_EQ(unique.size(), keys.size()) << "a key is listed twice";
}

// Guards against a text that is absent or has slipped into the other language's column. The
// wording itself is not judged here.
TEST(LanguageString, EveryRowHasAChineseAndAnEnglishText)
{
    for (const LanguageStringRow &row : language_string) {
        // The null checks come first because the key is streamed into the later messages and made
        // into a std::string. ASSERT leaves the whole test at the first null, so rows after it are
        // not looked at.
        ASSERT_NE(row.key, nullptr);
        ASSERT_NE(row.texts[0], nullptr) << row.key;
        ASSERT_NE(row.texts[1], nullptr) << row.key;
        const QString zh = QString::fromUtf8(row.texts[0]);
        const QString en = QString::fromUtf8(row.texts[1]);
        // NOP is the one row that must be empty in both languages. It skips the checks below,
        // since an empty text holds no Han character and would fail them.
        if (std::string(row.key) == "NOP") {
            EXPECT_TRUE(zh.isEmpty());
            EXPECT_TRUE(en.isEmpty());
            continue;
        }
        // Swapped columns fail twice: the English text in column 0 has no Han character, and the
        // Chinese text in column 1 has some. Latin letters in the Chinese text are fine, as in
        // "是(Y)", but a single Han character in the English text is not.
        EXPECT_TRUE(hasHan(zh)) << row.key << ": Chinese text missing or in the wrong column";
        EXPECT_FALSE(en.isEmpty()) << row.key;
        EXPECT_FALSE(hasHan(en)) << row.key << ": English text holds Chinese";
    }
}

// Compares a sample of rows character by character, including spaces, line breaks, <br> tags and
// the %s and %d placeholders. An edit to one of these rows has to be made here as well.
TEST(LanguageString, TellingRowsHoldTheirExactTexts)
{
    // Neighbouring string literals join into one text, so the long entries are single strings and
    // a line break exists only where \n or <br> is written.
    const struct { const char *key; const char *zh; const char *en; } cases[] = {
        {"yes", "是(Y)", "Yes"},
        {"no", "否(N)", "No"},
        {"download", "下载", "Dwonload"},
        {"pg_dld", "下载", "Download"},
        {"cking_update", "正在检测 %s 是否有更新 ...", "Checking update for %s ..."},
        {"del_npj", "删除 KESTREL 编号(%d)项目", "Delete the KESTREL number %d project"},
        {"del_npj_ask", "是否要删除 KESTREL 编号(%d)项目？",
         "Do you want to delete the KESTREL number %d project?"},
        {"off_set_num", "设置编号(%d)项目离线下载配置",
         "Set No. %d Project Offline download configuration"},
        {"kst_v_low",
         "检测到一个 KESTREL 设备，但是这个 KESTREL 设备是一个老的固件版本。\n建议更新之后再使用。\n"
         "是否要更新 KESTREL 固件程序？",
         "A KESTREL device was detected, but the KESTREL device is an older firmware version.\n"
         "You are advised to use it after updating.\nDo you want to update the KESTREL firmware program?"},
        {"kst_boot", "检测到 KESTREL 为 bootloader 程序。\n是否要下载更新 KESTREL 固件程序？",
         "Description KESTREL was detected as the bootloader program. \n Would you like to download "
         "the updated Kestrel firmware program?"},
        {"set_en_ask",
         "使能芯片硬件加密功能<br>1. 使能之后烧录芯片是不可逆的，一旦烧录无法还原。<br>"
         "2. 芯片将只能正常运行指定密钥的程序。<br>3. 如果需要使能该功能建议验证确认之后再开启。",
         "Enable the chip hardware encryption function<br>1. After enabling the burning chip is "
         "irreversible, once burning cannot be restored.<br>2. The chip can only run the program with "
         "the specified key normally.<br>3. If the function needs to be enabled, verify the function "
         "and then enable it."},
        {"ret_success", "成功！", "Success!"},
        {"ret_fail", "失败！", "Failure!"},
        {"dld_data", "下载数据", "Download"},
        {"set_unen", "取消使能", "Set Unenable"},
    };
    for (const auto &c : cases) {
        // The loop takes rows by reference, so the pointer it keeps leads into the catalogue and
        // stays good after the loop. A loop by value would leave it dangling.
        const LanguageStringRow *found = nullptr;
        for (const LanguageStringRow &row : language_string)
            if (std::string(row.key) == c.key)
                found = &row;
        // Must come before the pointer is used: a key that is gone from the catalogue ends the
        // test with its name instead of a crash.
        ASSERT_NE(found, nullptr) << c.key;
        // STREQ compares the characters; plain EXPECT_EQ on two const char pointers would compare
        // addresses.
        EXPECT_STREQ(found->texts[0], c.zh) << c.key;
        EXPECT_STREQ(found->texts[1], c.en) << c.key;
    }
}

TEST(LanguageString, MultiLineRowsHaveThreeAndTwoLines)
{
    // Lines are counted as line feeds plus one, so 3 means two \n in the text. A trailing \n would
    // count as a further line. Both languages must give the same number.
    const struct { const char *key; int lines; } cases[] = {
        {"kst_v_hight", 3}, {"kst_v_nspt", 3}, {"kst_v_nmatch", 3}, {"kst_up_fail", 2},
    };
    const QVariantMap table = languageStringTable();
    for (const auto &c : cases) {
        const QVariantList row = table.value(c.key).toList();
        // A key missing from the map gives an invalid QVariant, whose list is empty. The size
        // check turns that into a failure; without it the loop below would run zero times and
        // pass.
        ASSERT_EQ(row.size(), 2) << c.key;
        for (const QVariant &text : row)
            EXPECT_EQ(text.toString().count('\n') + 1, c.lines) << c.key;
    }
}

TEST(LanguageString, TableFormHoldsEveryRowAsDecodedTexts)
{
    const QVariantMap table = languageStringTable();
    // A map keeps one entry per key, so equal sizes also mean that no row was overwritten by
    // another with the same key.
    EXPECT_EQ(table.size(), qsizetype(language_string.size()));
    const QVariantList row = table.value("er_chip_ok").toList();
    ASSERT_EQ(row.size(), 2);
    // Shows that the bytes were decoded as UTF-8: the text is 7 characters long but 21 bytes, and
    // a Latin-1 reading would give 21 characters.
    EXPECT_EQ(row[0].toString(), QStringLiteral("擦除芯片成功！"));
    EXPECT_EQ(row[1].toString(), QStringLiteral("Erase chip successful!"));
}
