/*
 * Validates message tables that arrive as variants, keeps them as plain string rows and answers
 * key lookups in the current mode. Both loading paths build their result in local objects and
 * touch the shared tables only once everything has passed, under the write lock. Lookups take the
 * read lock, while the mode is an atomic of its own. Listeners run after the write lock has been
 * released, so a listener can call getStr or getModeNames without deadlock.
 */
#include "language/language_ctrl.h"

#include <QMetaType>
#include <QVariantList>
#include <QVariantMap>

namespace {

bool isList(const QVariant &value)
{
    const int type = value.userType();
    return type == QMetaType::QVariantList || type == QMetaType::QStringList;
}

bool isString(const QVariant &value)
{
    return value.userType() == QMetaType::QString;
}

} // namespace

QStringList LanguageControl::defaultModeNames()
{
    return {QStringLiteral("简体中文"), QStringLiteral("English")};
}

// Fills out while it checks, so after a false return out may hold part of the list; load passes a
// local list and drops it.
bool LanguageControl::validNames(const QVariant &names, QStringList &out)
{
    if (!isList(names))
        return false;
    const QVariantList list = names.toList();
    if (list.isEmpty())
        return false;
    out.clear();
    for (const QVariant &name : list) {
        if (!isString(name))
            return false;
        out.append(name.toString());
    }
    return true;
}

bool LanguageControl::validTable(const QVariant &table, qsizetype modeCount, Table &out)
{
    if (table.userType() != QMetaType::QVariantMap)
        return false;
    const QVariantMap map = table.toMap();
    if (map.isEmpty())
        return false;
    out.clear();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!isList(it.value()))
            return false;
        const QVariantList texts = it.value().toList();
        // A row of the wrong width refuses the whole table: with two mode names, a key with one or
        // three texts fails the load.
        if (texts.size() != modeCount)
            return false;
        QStringList row;
        for (const QVariant &text : texts) {
            if (!isString(text))
                return false;
            row.append(text.toString());
        }
        out.insert(it.key(), row);
    }
    return true;
}

bool LanguageControl::load(const QVariant &table, const QVariant &names, int mode)
{
    QStringList newNames;
    Table newMain;
    // The names must be checked first, because their count is the row width validTable asks for.
    if (!validNames(names, newNames) || !validTable(table, newNames.size(), newMain))
        return false;
    {
        QWriteLocker locker(&lock_);
        main_ = std::move(newMain);
        appended_.clear();
        names_ = std::move(newNames);
        // A mode outside the names is not an error: with two names, -1 or 5 leaves the current
        // mode in place.
        if (mode >= 0 && mode < names_.size())
            mode_ = mode;
        else if (mode_ >= names_.size())
            mode_ = 0;  // the kept mode would index no text of the new rows
    }
    notify();
    return true;
}

bool LanguageControl::load_append(const QVariant &table)
{
    Table rows;
    if (!validTable(table, getModeNames().size(), rows))
        return false;
    {
        QWriteLocker locker(&lock_);
        appended_.insert(rows);
    }
    notify();
    return true;
}

bool LanguageControl::setMode(int mode)
{
    if (mode < 0 || mode >= getModeNames().size())
        return false;
    // The exchange gives back the previous mode, so choosing the current mode again succeeds
    // without waking the listeners.
    if (mode_.exchange(mode) != mode)
        notify();
    return true;
}

int LanguageControl::getMode() const
{
    return mode_;
}

QStringList LanguageControl::getModeNames() const
{
    QReadLocker locker(&lock_);
    return names_;
}

QString LanguageControl::getStr(const QString &key) const
{
    // The mode is read before the lock is taken, so a load may bring in shorter rows in between.
    // The size check below then makes the lookup miss instead of indexing past the row.
    const int mode = mode_;
    QReadLocker locker(&lock_);
    for (const Table *table : {&main_, &appended_}) {
        const auto row = table->constFind(key);
        if (row != table->cend() && mode < row->size())
            return row->at(mode);
    }
    return QString();
}

int LanguageControl::addChangeListener(ChangeListener listener)
{
    const int id = nextListenerId_++;
    listeners_.emplace(id, std::move(listener));
    return id;
}

void LanguageControl::removeChangeListener(int id)
{
    listeners_.erase(id);
}

void LanguageControl::notify() const
{
    const int mode = mode_;
    // A copy, so that a listener may remove itself.
    const auto listeners = listeners_;
    // A listener removed by another one during this round may still be called once, because the
    // copy holds it.
    for (const auto &entry : listeners)
        entry.second(mode);
}
