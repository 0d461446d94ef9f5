/*
 * Splits a PostgreSQL connection URL into its parts and makes a form of it that can be shown.
 * parse cuts the raw text at its delimiters first and percent-decodes each piece afterwards, so an
 * escaped delimiter stays part of its value. Query parameters are applied last and override what
 * the front of the URL gave. masked works on the raw text without parse, so it also handles URLs
 * that parse refuses. optionsText writes the parameters that have no field of their own as one
 * quoted string.
 */
#include "record/postgres_target.h"

#include <QRegularExpression>
#include <QStringList>

#include <cctype>
#include <string>

namespace {

// parse and isPostgres match these exactly, masked in any case. Neither is a prefix of the other,
// so their order does not matter.
const QString SCHEMES[] = {QStringLiteral("postgresql://"), QStringLiteral("postgres://")};
const QString MASK = QStringLiteral("***");

qsizetype schemeLength(const QString &text)
{
    for (const QString &scheme : SCHEMES)
        if (text.startsWith(scheme))
            return scheme.size();
    return 0;
}

// Percent-decoding that refuses a broken escape rather than guess.
std::optional<QString> decoded(const QString &text)
{
    // Works on UTF-8 bytes, since one character may be spread over several escapes: %C3%A9 is a
    // single letter.
    const std::string raw = text.toStdString();
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%') {
            out += raw[i];
            continue;
        }
        // Includes the bounds test, so a text that ends in %4 is refused. With both digits
        // checked, stoi below cannot throw.
        const auto digit = [&raw](std::size_t at) { return at < raw.size() && std::isxdigit(static_cast<unsigned char>(raw[at])); };
        if (!digit(i + 1) || !digit(i + 2))
            return std::nullopt;
        // The result is not decoded again: %2540 becomes %40, not @.
        out += char(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
        i += 2;
    }
    return QString::fromStdString(out);
}

// Keys are not percent-decoded, and optionsText writes them without quotes, so nothing but a-z and
// _ is let through.
bool isKey(const QString &key)
{
    if (key.isEmpty())
        return false;
    for (QChar c : key)
        if (!(c >= QLatin1Char('a') && c <= QLatin1Char('z')) && c != QLatin1Char('_'))
            return false;
    return true;
}

// None for text that is not a number and for 0 or 65536 alike.
std::optional<int> portOf(const QString &text)
{
    bool ok = false;
    const int port = text.toInt(&ok);
    if (!ok || port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

}  // namespace

bool PostgresTarget::isPostgres(const QString &target)
{
    return schemeLength(target) > 0;
}

// Sets error only when it returns none; on success error keeps its old content.
std::optional<PostgresTarget> PostgresTarget::parse(const QString &text, QString &error)
{
    // The messages never quote the text: it may hold a password.
    const auto fail = [&error](const QString &why) {
        error = QStringLiteral("the PostgreSQL connection is not readable: %1").arg(why);
        return std::nullopt;
    };
    const qsizetype start = schemeLength(text);
    if (start == 0)
        return fail(QStringLiteral("it does not start with postgresql://"));
    QString rest = text.mid(start);
    QString query;
    // The first ? starts the parameters wherever it stands, so one in a password has to be written
    // %3F.
    if (const qsizetype mark = rest.indexOf(QLatin1Char('?')); mark >= 0) {
        query = rest.mid(mark + 1);
        rest.truncate(mark);
    }
    QString authority = rest;
    QString path;
    // Likewise the first / ends the host part; later ones stay in the database name.
    if (const qsizetype slash = rest.indexOf(QLatin1Char('/')); slash >= 0) {
        authority = rest.left(slash);
        path = rest.mid(slash + 1);
    }

    PostgresTarget target;
    // Cuts at the first @: u:p@ss@db gives the user part u:p and leaves ss@db, which the host
    // check below refuses.
    if (const qsizetype at = authority.indexOf(QLatin1Char('@')); at >= 0) {
        const QString userinfo = authority.left(at);
        authority = authority.mid(at + 1);
        // Only the first colon separates, so u:a:b means the password a:b.
        const qsizetype colon = userinfo.indexOf(QLatin1Char(':'));
        const auto user = decoded(colon >= 0 ? userinfo.left(colon) : userinfo);
        const auto password = decoded(colon >= 0 ? userinfo.mid(colon + 1) : QString());
        if (!user || !password)
            return fail(QStringLiteral("a broken %-escape in the user or password"));
        target.user = *user;
        target.password = *password;
    }
    QString port_text;
    // Brackets keep the colons of an IPv6 address apart from the port's: [::1]:5433 gives the host
    // ::1 and, with the colon skipped, the port text 5433.
    if (authority.startsWith(QLatin1Char('['))) {
        const qsizetype close = authority.indexOf(QLatin1Char(']'));
        if (close < 0)
            return fail(QStringLiteral("an IPv6 host without its closing ]"));
        target.host = authority.mid(1, close - 1);
        const QString after = authority.mid(close + 1);
        if (!after.isEmpty() && !after.startsWith(QLatin1Char(':')))
            return fail(QStringLiteral("text after the IPv6 host"));
        port_text = after.mid(1);
    } else {
        const qsizetype colon = authority.indexOf(QLatin1Char(':'));
        const auto host = decoded(colon >= 0 ? authority.left(colon) : authority);
        if (!host)
            return fail(QStringLiteral("a broken %-escape in the host"));
        target.host = *host;
        if (colon >= 0)
            port_text = authority.mid(colon + 1);
    }
    // A second @ belongs to a password written without its escape: the
    // client would show the rest as the host name.
    if (target.host.contains(QLatin1Char('@')))
        return fail(QStringLiteral("an @ in the host; write an @ in the user or password as %40"));
    // With no port, or nothing after the colon, the field keeps its default.
    if (!port_text.isEmpty()) {
        const auto port = portOf(port_text);
        if (!port)
            return fail(QStringLiteral("the port is not a number from 1 to 65535"));
        target.port = *port;
    }
    // May still be empty here, because a dbname parameter can supply the name.
    const auto database = decoded(path);
    if (!database)
        return fail(QStringLiteral("a broken %-escape in the database name"));
    target.database = *database;

    // Items are taken in order: a repeated host, port, user, password or dbname replaces the
    // earlier value, while other keys are appended each time.
    for (const QString &item : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        const QString key = item.left(equals);
        const auto value = decoded(equals >= 0 ? item.mid(equals + 1) : QString());
        // Comes before the value's test so that the messages below quote only a key that passed
        // isKey. Without an = sign, left(-1) made key the whole item.
        if (equals < 0 || !isKey(key))
            return fail(QStringLiteral("a parameter is not key=value"));
        if (!value)
            return fail(QStringLiteral("a broken %-escape in the parameter %1").arg(key));
        if (key == QLatin1String("host")) {
            target.host = *value;
        } else if (key == QLatin1String("port")) {
            const auto port = portOf(*value);
            if (!port)
                return fail(QStringLiteral("the port is not a number from 1 to 65535"));
            target.port = *port;
        } else if (key == QLatin1String("user")) {
            target.user = *value;
        } else if (key == QLatin1String("password")) {
            target.password = *value;
        } else if (key == QLatin1String("dbname")) {
            target.database = *value;
        } else if (value->contains(QLatin1Char(';'))) {
            // The Qt driver splits its options at semicolons.
            return fail(QStringLiteral("the parameter %1 holds a semicolon").arg(key));
        } else {
            target.options.emplace_back(key, *value);
        }
    }
    // Tested after the parameters; user, password and host may stay empty.
    if (target.database.isEmpty())
        return fail(QStringLiteral("no database name (postgresql://host/DATABASE)"));
    return target;
}

QString PostgresTarget::masked(const QString &text)
{
    // Any case of the scheme: a client may take it, and it is shown either way.
    qsizetype start = 0;
    for (const QString &scheme : SCHEMES)
        if (text.startsWith(scheme, Qt::CaseInsensitive))
            start = scheme.size();
    if (start == 0)
        return text;
    QString shown = text;
    // The last @ ends the user part, however the password was written (a ?
    // or / in it included); everything after the first colon before it goes.
    // An @ in a parameter may hide more than the password, never less.
    const qsizetype at = shown.lastIndexOf(QLatin1Char('@'));
    // Searched from behind the scheme, which has a colon of its own.
    const qsizetype colon = shown.indexOf(QLatin1Char(':'), start);
    if (at > start && colon >= 0 && colon < at)
        shown.replace(colon + 1, at - colon - 1, MASK);
    // A password parameter, its key in any case or %-escaped.
    static const QRegularExpression parameter(QStringLiteral("([?&])([^?&=]*)=([^&]*)"));
    QString out = shown.left(start);
    // End of the part of shown already copied to out; each match adds the text since then, the key
    // as written and the mask.
    qsizetype done = start;
    for (auto it = parameter.globalMatch(shown, start); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Decoded for the comparison only, so p%61ssword counts as password too.
        const auto key = decoded(m.captured(2));
        if (!key || key->compare(QLatin1String("password"), Qt::CaseInsensitive) != 0)
            continue;
        out += shown.mid(done, m.capturedStart(3) - done) + MASK;
        done = m.capturedEnd(3);
    }
    // Without a password parameter, done is still at start and this adds all the rest.
    return out + shown.mid(done);
}

QString PostgresTarget::optionsText() const
{
    QStringList list;
    for (const auto &[key, value] : options) {
        QString quoted = value;
        // Backslashes go first; the other way round, those added before quotes would be doubled. A
        // value a'b ends up as 'a\'b'.
        quoted.replace(QLatin1String("\\"), QLatin1String("\\\\"));
        quoted.replace(QLatin1String("'"), QLatin1String("\\'"));
        // The two-argument form fills both places at once, so a %1 or %2 inside a value is left
        // alone.
        list << QStringLiteral("%1='%2'").arg(key, quoted);
    }
    return list.join(QLatin1Char(' '));
}
