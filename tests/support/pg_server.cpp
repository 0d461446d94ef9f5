/*
 * Builds a throwaway PostgreSQL cluster and hands out what clients need to reach it. Setup runs in
 * a fixed order: find the programs, prepare the folder and the setpriv words, run initdb, launch
 * the postmaster, then poll until it answers. The folder holds the data, the log and the socket,
 * so its path doubles as the host name for clients. Databases are created and filled by running
 * the PostgreSQL client programs, whose output becomes the error text when they fail.
 */
#include "support/pg_server.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QUrl>

#include <algorithm>
#include <csignal>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// The newest server version installed the Debian way, or PG_BINDIR.
QString serverPrograms()
{
    const QString given = qEnvironmentVariable("PG_BINDIR");
    // A PG_BINDIR without initdb gives an empty result; the Debian folders are not tried as a
    // fallback.
    if (!given.isEmpty())
        return QFile::exists(given + QStringLiteral("/initdb")) ? given : QString();
    QDir versions(QStringLiteral("/usr/lib/postgresql"));
    QStringList found = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Compared as numbers, so 16 comes before 9; as text, 9 would win. Names that are not numbers
    // count as 0 and go last.
    std::sort(found.begin(), found.end(), [](const QString &a, const QString &b) { return a.toInt() > b.toInt(); });
    for (const QString &version : found)
        if (QFile::exists(versions.filePath(version + QStringLiteral("/bin/initdb"))))
            return versions.filePath(version + QStringLiteral("/bin"));
    return {};
}

// Escapes everything but letters, digits and "-._~", the slash too: /tmp/x becomes %2Ftmp%2Fx,
// which can stand as the host of a URL without ending it.
QString encoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// Runs a program to its end; false keeps its output as the reason.
bool runToEnd(const QString &program, const QStringList &args, QString &error,
              const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    ProcessOptions options;
    options.environment = env;
    options.merged = true;
    options.timeout = std::chrono::seconds(60);
    const ProcessRun run = runProcess(program, args, options);
    // A run cut off by the time limit has status -1, and its output so far still goes into the
    // error.
    if (!run.finished || run.status != 0) {
        // The output is filled in last, so a "%1" inside it is not taken for a place marker.
        error = QStringLiteral("%1 failed (status %2): %3").arg(program).arg(run.status).arg(QString::fromLocal8Bit(run.out));
        return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<PgServer> PgServer::start(QString &error, Auth auth)
{
    // Owned before init runs, so a failure at any step goes through the destructor, which copes
    // with a postmaster that never started.
    std::unique_ptr<PgServer> server(new PgServer);
    if (!server->init(error, auth))
        return nullptr;
    return server;
}

bool PgServer::init(QString &error, Auth auth)
{
    auth_ = auth;
    bin_ = serverPrograms();
    if (bin_.isEmpty()) {
        error = QStringLiteral("the PostgreSQL server programs (initdb, postgres) are not installed: "
                               "run scripts/setup.sh, which installs the postgresql package");
        return false;
    }
    if (!dir_.isValid()) {
        error = QStringLiteral("no temporary folder: %1").arg(dir_.errorString());
        return false;
    }
    // The postmaster ends with this process whatever happens to it.
    run_as_ = QStringList{QStringLiteral("--pdeathsig"), QStringLiteral("INT")};
    if (geteuid() == 0) {
        const passwd *nobody = getpwnam("nobody");
        if (!nobody) {
            error = QStringLiteral("running as root, but there is no user \"nobody\" to run the server as");
            return false;
        }
        // The server's user must own the folder, since initdb creates the data folder in it and
        // the postmaster its socket.
        if (chown(QFile::encodeName(dir_.path()).constData(), nobody->pw_uid, nobody->pw_gid) != 0) {
            error = QStringLiteral("cannot hand %1 to the user nobody").arg(dir_.path());
            return false;
        }
        run_as_ << QStringLiteral("--reuid=%1").arg(nobody->pw_uid) << QStringLiteral("--regid=%1").arg(nobody->pw_gid)
                << QStringLiteral("--clear-groups");
    }
    // Ends setpriv's own options; the program and its arguments follow.
    run_as_ << QStringLiteral("--");

    const QString password_file = dir_.filePath(QStringLiteral("password"));
    {
        QFile f(password_file);
        if (!f.open(QIODevice::WriteOnly) || f.write(password().toUtf8() + '\n') < 0) {
            error = QStringLiteral("cannot write %1").arg(password_file);
            return false;
        }
        // As root, the file belongs to root but initdb reads it as nobody, hence the read
        // permission for others. Leaving this block closes the file, which writes out the buffered
        // password before initdb opens it.
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    }
    const QString data = dir_.filePath(QStringLiteral("data"));
    const QString method = auth == Auth::Password ? QStringLiteral("scram-sha-256") : QStringLiteral("trust");
    // No fsync: a test cluster never outlives a crash.
    if (!runToEnd(QStringLiteral("setpriv"),
                  run_as_ + QStringList{bin_ + QStringLiteral("/initdb"), QStringLiteral("--pgdata=") + data,
                                        QStringLiteral("--username=") + user(), QStringLiteral("--auth=") + method,
                                        QStringLiteral("--pwfile=") + password_file, QStringLiteral("--no-sync"),
                                        QStringLiteral("--encoding=UTF8"), QStringLiteral("--locale=C")},
                  error))
        return false;
    QFile::remove(password_file);

    postmaster_.setProcessChannelMode(QProcess::MergedChannels);
    postmaster_.setStandardOutputFile(dir_.filePath(QStringLiteral("server.log")));
    // TestProcess puts its own setpriv with KILL in front; the one in run_as_ runs later, so its
    // INT replaces that signal. Each of these launchers execs the next, so processId() is the
    // postmaster itself. The empty listen_addresses turns TCP off, and -k puts the socket in the
    // folder.
    postmaster_.start(QStringLiteral("setpriv"),
                      run_as_ + QStringList{bin_ + QStringLiteral("/postgres"), QStringLiteral("-D"), data,
                                            QStringLiteral("-k"), dir_.path(), QStringLiteral("-c"),
                                            QStringLiteral("listen_addresses="), QStringLiteral("-c"),
                                            QStringLiteral("fsync=off"), QStringLiteral("-c"),
                                            QStringLiteral("full_page_writes=off"), QStringLiteral("-c"),
                                            QStringLiteral("shared_buffers=16MB")});
    if (!postmaster_.waitForStarted(10000)) {
        error = QStringLiteral("postgres did not start: %1").arg(postmaster_.errorString());
        return false;
    }
    // Ready once it answers; a postmaster that gave up ends instead.
    const QDeadlineTimer deadline(20000);
    // The deadline is checked only between rounds, so a slow last probe can run past the 20 s.
    while (!deadline.hasExpired()) {
        ProcessOptions options;
        options.timeout = std::chrono::seconds(5);
        const ProcessRun ready = runProcess(bin_ + QStringLiteral("/pg_isready"),
                                            {QStringLiteral("--quiet"), QStringLiteral("--host"), dir_.path(),
                                             QStringLiteral("--timeout=2")},
                                            options);
        if (ready.finished && ready.status == 0)
            return true;
        // Also the pause between probes: it waits up to 20 ms for the postmaster to end.
        if (postmaster_.waitForFinished(20)) {
            error = QStringLiteral("postgres ended at its start:\n%1").arg(serverLog());
            return false;
        }
    }
    error = QStringLiteral("postgres was not ready within 20 s:\n%1").arg(serverLog());
    return false;
}

// Members go in reverse order of declaration, so postmaster_ is gone before dir_ removes the
// folder it was using.
PgServer::~PgServer()
{
    if (postmaster_.state() == QProcess::NotRunning)
        return;
    // A fast shutdown: open sessions are ended, not waited for.
    ::kill(pid_t(postmaster_.processId()), SIGINT);
    if (!postmaster_.waitForFinished(15000)) {
        postmaster_.kill();
        postmaster_.waitForFinished(5000);
    }
}

QString PgServer::serverLog() const
{
    QFile f(dir_.filePath(QStringLiteral("server.log")));
    // Only the last 4000 bytes, which hold the reason for a failed start; empty when there is no
    // log yet.
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll().right(4000)) : QString();
}

// PGPASSWORD spares the client programs a prompt, which nobody would answer.
QProcessEnvironment PgServer::clientEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGPASSWORD"), password());
    return env;
}

bool PgServer::createDatabase(const QString &name, QString &error) const
{
    return runToEnd(bin_ + QStringLiteral("/createdb"),
                    {QStringLiteral("--host"), dir_.path(), QStringLiteral("--username"), user(), name}, error,
                    clientEnvironment());
}

bool PgServer::execute(const QString &database, const QString &sql, QString &error) const
{
    // psql sends the text of --command as one request, so several statements roll back together
    // when one fails, unless the text has its own BEGIN and COMMIT.
    return runToEnd(bin_ + QStringLiteral("/psql"),
                    {QStringLiteral("--host"), dir_.path(), QStringLiteral("--username"), user(), QStringLiteral("--dbname"),
                     database, QStringLiteral("--no-psqlrc"), QStringLiteral("--set=ON_ERROR_STOP=1"),
                     QStringLiteral("--command"), sql},
                    error, clientEnvironment());
}

QString PgServer::url(const QString &database) const
{
    if (auth_ == Auth::Trust)
        return QStringLiteral("postgresql://%1@%2/%3").arg(encoded(user()), encoded(dir_.path()), encoded(database));
    // One arg() call fills all markers in a single pass. Chained calls would take the "%40" of the
    // encoded "@" for a place marker.
    return QStringLiteral("postgresql://%1:%2@%3/%4").arg(encoded(user()), encoded(password()), encoded(dir_.path()), encoded(database));
}

QString PgServer::urlWithoutPassword(const QString &database) const
{
    return QStringLiteral("postgresql://%1@/%2?host=%3").arg(encoded(user()), encoded(database), encoded(dir_.path()));
}
