/*
 * Matches outgoing reports and incoming commands against a list of injected faults, each with its
 * own match counter, so that a fault can strike at one chosen occurrence.
 */
#include "sim_fault.h"

namespace sim {

bool FaultPlan::fires(Entry &e, std::uint8_t code)
{
    if (e.fault.code >= 0 && e.fault.code != code)
        return false;
    // The count goes on after the fault has struck: with occurrence 2 the first match gives false,
    // the second true and the third false again.
    ++e.matches;
    return e.fault.occurrence == 0 || e.matches == e.fault.occurrence;
}

FaultPlan::ReportEffect FaultPlan::onReport(std::uint8_t *report)
{
    ReportEffect effect;
    for (Entry &e : faults_) {
        switch (e.fault.kind) {
        case SimFault::Kind::DropReport:
            // fires() stands left of || so that its counter advances even when an earlier fault
            // has already dropped the report.
            effect.drop = fires(e, report[0]) || effect.drop;
            break;
        case SimFault::Kind::DelayReport:
            if (fires(e, report[0]))
                effect.delay_ms += e.fault.delay_ms;
            break;
        case SimFault::Kind::CorruptField:
            if (e.fault.offset >= 0 && e.fault.offset < 64 && fires(e, report[0]))
                report[e.fault.offset] ^= e.fault.mask;
            break;
        case SimFault::Kind::DisconnectAt:
            effect.disconnect_now = fires(e, report[0]) || effect.disconnect_now;
            break;
        case SimFault::Kind::FailCommand:
        case SimFault::Kind::DisconnectAfter:
        case SimFault::Kind::WeakFlash:
            break;
        }
    }
    // Reports that never go out are not counted, so a dropped one does not bring DisconnectAfter
    // nearer.
    if (!effect.drop && !effect.disconnect_now) {
        ++reports_sent_;
        for (const Entry &e : faults_)
            if (e.fault.kind == SimFault::Kind::DisconnectAfter && reports_sent_ == e.fault.count)
                effect.disconnect_after = true;
    }
    return effect;
}

bool FaultPlan::failCommand(std::uint8_t code)
{
    bool fail = false;
    for (Entry &e : faults_)
        if (e.fault.kind == SimFault::Kind::FailCommand && fires(e, code))
            fail = true;
    return fail;
}

} // namespace sim
