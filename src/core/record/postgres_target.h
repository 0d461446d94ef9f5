#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <vector>

// A "postgresql://" connection text, read the way the PostgreSQL client reads
// its connection URIs:
//   postgresql://[user[:password]@][host][:port][/database][?key=value&...]
// Parts are percent-decoded. A host that starts with "/" (written %2F in the
// host part, or given as ?host=/folder) is the folder of the server's Unix
// socket. Other query keys (sslmode, connect_timeout, ...) go to the client
// as they are.
struct PostgresTarget {
    QString host;
    int port = -1;  // -1: the client's default
    QString user;
    QString password;
    QString database;
    std::vector<std::pair<QString, QString>> options;

    static bool isPostgres(const QString &target);
    // Empty with error set when the text is not a connection URI.
    static std::optional<PostgresTarget> parse(const QString &text, QString &error);
    // The text with any password replaced by "***"; works on texts that do
    // not parse too, so nothing shown ever carries one.
    static QString masked(const QString &text);

    // The options in the client's key='value' form, one space apart.
    QString optionsText() const;
};
