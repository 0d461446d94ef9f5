/*
 * Provides the built-in rate texts and looks up the text for a stored index.
 */
#include "vkr386x/rate.h"

const QStringList &communication_rates()
{
    // 50 MHz divided by 2^(7 - index).
    static const QStringList rates{"390.625 KHz", "781.25 KHz", "1.5625 MHz", "3.125 MHz",
                                   "6.25 MHz",    "12.5 MHz",   "25 MHz",     "50 MHz"};
    return rates;
}

bool Rate::load(const QStringList &rates)
{
    if (rates.isEmpty())
        return false;
    rates_ = rates;
    return true;
}

QString Rate::getRateText(int index) const
{
    if (index >= 0 && index < rates_.size())
        return rates_[index];
    // With the built-in list, index -1 or 8 gives "1.5625 MHz"; a list of fewer than three entries
    // gives an empty text.
    return FALLBACK_RATE_INDEX < rates_.size() ? rates_[FALLBACK_RATE_INDEX] : QString();
}
