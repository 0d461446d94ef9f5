/*
 * Writes a MAC block to the operation log as a run of detail lines through the worker, which also
 * supplies the label texts. Area with address, length and data come first; the increment rule
 * follows when it applies. Nothing is returned or stored, so the order of the calls is the order
 * of the log.
 */
#include "chip/mac_lines.h"

#include "chip/worker.h"
#include "fun/hex_text.h"

namespace {

constexpr HtmlColor MAC_ADDR{112, 41, 255};
constexpr HtmlColor MAC_LEN{255, 112, 41};
constexpr HtmlColor MAC_DATA{61, 158, 255};
constexpr HtmlColor MAC_SIDX{0, 204, 204};
constexpr HtmlColor MAC_EIDX{0, 0, 204};
constexpr HtmlColor MAC_STEP{204, 102, 0};

}  // namespace

void writeMacLines(OperationWorker &worker, const MacInfo &mac, int depth, bool increment)
{
    worker.detail({{QStringLiteral("(") + worker.text(mac.info_area ? "info" : "flash") + QStringLiteral(") ")
                        + worker.text("addr") + QStringLiteral(": "),
                    COLOR_LABEL},
                   {QStringLiteral("0x") + hexNumber(mac.address, 6), MAC_ADDR}},
                  depth);
    worker.detail({{worker.text("len") + QStringLiteral(": "), COLOR_LABEL},
                   {QString::number(mac.data.size()), MAC_LEN}},
                  depth);
    worker.detail({{worker.text("data") + QStringLiteral(": "), COLOR_LABEL}, {spacedHex(mac.data), MAC_DATA}},
                  depth);
    // Both the caller's flag and the block's own setting are needed; if either is false the output
    // ends after three lines.
    if (!increment || !mac.auto_add)
        return;
    // The "Auto add" line stands at the first depth whatever the others use.
    worker.detail({{worker.text("auto_add"), COLOR_HEAD, true}});
    // The rule's values sit one level below the caller's depth: with depth 1, these three lines
    // are at depth 2.
    worker.detail({{worker.text("sidx") + QStringLiteral(": "), COLOR_LABEL},
                   {QString::number(mac.start_index), MAC_SIDX}},
                  depth + 1);
    worker.detail({{worker.text("eidx") + QStringLiteral(": "), COLOR_LABEL},
                   {QString::number(mac.end_index), MAC_EIDX}},
                  depth + 1);
    worker.detail({{worker.text("step") + QStringLiteral(": "), COLOR_LABEL},
                   {QString::number(mac.step), MAC_STEP}},
                  depth + 1);
}
