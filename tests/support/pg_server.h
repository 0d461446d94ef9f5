#pragma once

// A PostgreSQL server of the test's own: a fresh cluster in a temporary
// folder, reached only through a Unix socket in that folder, stopped and
// removed when the object goes. Run as root (as CI does), the server runs as
// the unprivileged user "nobody", since PostgreSQL refuses root. The
// postmaster also ends with the test process if that dies first.

#include "support/test_process.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class PgServer {
public:
    // How clients prove who they are: the password (as a line's server
    // would ask), or nothing, which spares the many short connections of a
    // long test the password exchange's deliberate cost.
    enum class Auth { Password, Trust };

    // Empty with error set when the server programs are missing or the
    // server does not come up; the error then names what to install or
    // carries the end of the server's log.
    static std::unique_ptr<PgServer> start(QString &error, Auth auth = Auth::Password);
    ~PgServer();
    PgServer(const PgServer &) = delete;
    PgServer &operator=(const PgServer &) = delete;

    static QString user() { return QStringLiteral("line"); }
    // Chosen so that it must be percent-encoded in a connection text.
    static QString password() { return QStringLiteral("p@ss:w/rd%1 '\\"); }
    QString socketFolder() const { return dir_.path(); }

    // A new empty database of that name, owned by user().
    bool createDatabase(const QString &name, QString &error) const;
    // Runs SQL of the test's own in a database, through psql.
    bool execute(const QString &database, const QString &sql, QString &error) const;
    // The connection text for a database: user and password (when the
    // server asks for one), the socket folder as the host.
    QString url(const QString &database) const;
    // The same without the password, for a client that reads it elsewhere.
    QString urlWithoutPassword(const QString &database) const;

private:
    PgServer() = default;
    bool init(QString &error, Auth auth);
    QString serverLog() const;
    QProcessEnvironment clientEnvironment() const;

    QTemporaryDir dir_{QStringLiteral("/tmp/vkr-pg-XXXXXX")};
    QString bin_;
    QStringList run_as_;
    Auth auth_ = Auth::Password;
    TestProcess postmaster_;
};
