#pragma once

#include <QHash>
#include <QReadWriteLock>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <functional>
#include <map>

// Maps message keys to the text of the current language and switches the language.
//
// A table is a QVariantMap from key to a QVariantList (or QStringList) holding one
// QString per language mode, in mode order; a table read from JSON through
// QJsonDocument::toVariant() has this shape. Tables are validated on load and kept as
// plain strings afterwards.
//
// getStr may be called from any thread. load, load_append, setMode and the change
// listeners belong to the interface thread.
class LanguageControl {
public:
    // Called after the texts getStr gives may have changed, with the current mode.
    using ChangeListener = std::function<void(int mode)>;

    static QStringList defaultModeNames();

    // Replaces the main table and the mode names, empties the appended table and takes
    // the mode when it indexes a name. A table that fails validation changes nothing.
    bool load(const QVariant &table, const QVariant &names = defaultModeNames(), int mode = 0);
    // Adds rows consulted after the main table; a key appended again takes the newer row.
    bool load_append(const QVariant &table);

    bool setMode(int mode);
    int getMode() const;
    QStringList getModeNames() const;

    // The text of key in the current mode, or the empty text when no table has it.
    QString getStr(const QString &key) const;

    // Returns an id for removeChangeListener.
    int addChangeListener(ChangeListener listener);
    void removeChangeListener(int id);

private:
    using Table = QHash<QString, QStringList>;

    static bool validTable(const QVariant &table, qsizetype modeCount, Table &out);
    static bool validNames(const QVariant &names, QStringList &out);
    void notify() const;

    mutable QReadWriteLock lock_;
    Table main_;
    Table appended_;
    QStringList names_ = defaultModeNames();
    std::atomic<int> mode_ = 0;

    std::map<int, ChangeListener> listeners_;
    int nextListenerId_ = 0;
};
