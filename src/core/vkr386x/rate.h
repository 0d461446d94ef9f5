#pragma once

#include <QString>
#include <QStringList>

// The built-in programmer-to-chip rates; a rate is identified by its index.
const QStringList &communication_rates();

// The list of communication rates.
class Rate {
public:
    // An empty list is refused and the previous list kept.
    bool load(const QStringList &rates);
    const QStringList &getRates() const { return rates_; }
    // The text shown for a stored index; an index outside the list shows the fallback entry.
    QString getRateText(int index) const;

    static constexpr int DEFAULT_RATE_INDEX = 5;
    static constexpr int FALLBACK_RATE_INDEX = 2;

private:
    QStringList rates_;
};
