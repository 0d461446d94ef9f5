// PostgreSQL connection texts: read as the PostgreSQL client reads them, and
// shown without their password whatever shape they have.
#include "record/postgres_target.h"

#include "record/record_database.h"
#include "support/pg_server.h"

#include <gtest/gtest.h>

#include <QtGlobal>

namespace {

using Options = std::vector<std::pair<QString, QString>>;

TEST(PostgresTarget, ReadsEveryPartOfTheText)
{
    struct Case {
        const char *text;
        const char *host;
        int port;
        const char *user;
        const char *password;
        const char *database;
        Options options;
    };
    const Case cases[] = {
        {"postgresql://line:s3cret@db.example:5433/line7", "db.example", 5433, "line", "s3cret", "line7", {}},
        {"postgres://db.example/line7", "db.example", -1, "", "", "line7", {}},
        // The socket folder in the host part, or as a parameter.
        {"postgresql://line@%2Fvar%2Frun%2Fpostgresql/line7", "/var/run/postgresql", -1, "line", "", "line7", {}},
        {"postgresql:///line7?host=/tmp/pg%20a&user=line", "/tmp/pg a", -1, "line", "", "line7", {}},
        {"postgresql://%5Bx%5D:p%40ss%3Aw%2Frd@[::1]:6000/l%C3%ADnea", "::1", 6000, "[x]", "p@ss:w/rd", "línea", {}},
        // Parameters override the parts; the others go to the client.
        {"postgresql://a@h/d?dbname=e&port=7000&password=x%26y&sslmode=require&application_name=east%202", "h", 7000, "a",
         "x&y", "e", Options{{"sslmode", "require"}, {"application_name", "east 2"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        QString error;
        const auto target = PostgresTarget::parse(QString::fromUtf8(c.text), error);
        ASSERT_TRUE(target) << error.toStdString();
        EXPECT_EQ(target->host, QString::fromUtf8(c.host));
        EXPECT_EQ(target->port, c.port);
        EXPECT_EQ(target->user, QString::fromUtf8(c.user));
        EXPECT_EQ(target->password, QString::fromUtf8(c.password));
        EXPECT_EQ(target->database, QString::fromUtf8(c.database));
        EXPECT_EQ(target->options, c.options);
    }
    QString error;
    const auto quoted = PostgresTarget::parse(QStringLiteral("postgresql://h/d?application_name=it%27s%5C"), error);
    ASSERT_TRUE(quoted);
    EXPECT_EQ(quoted->optionsText(), QStringLiteral("application_name='it\\'s\\\\'"));
}

TEST(PostgresTarget, RefusesWhatItCannotReadWithoutQuotingIt)
{
    const char *texts[] = {
        "postgresql://line:s3cret@host:port/line7",  // a port that is no number
        "postgresql://line:s3cret@host:70000/line7",
        "postgresql://line:s3cret@host/",            // no database
        "postgresql://line:s3%ZZcret@host/line7",    // a broken escape
        "postgresql://line:s3@cret@host/line7",      // an @ without its escape
        "postgresql://line:s3cret@[::1/line7",
        "postgresql://h/d?sslmode=require;host=evil",  // the driver would split it
        "postgresql://h/d?s3cret",
        "postgresql://h/d?Bad-Key=1",
        "sqlite://h/d",
    };
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        QString error;
        EXPECT_FALSE(PostgresTarget::parse(QString::fromUtf8(text), error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(error.contains(QStringLiteral("s3")));
    }
}

TEST(PostgresTarget, ShownFormsNeverCarryThePassword)
{
    const std::pair<const char *, const char *> cases[] = {
        {"/var/line.db", "/var/line.db"},
        {"postgresql://line:s3cret@db.example:5432/line", "postgresql://line:***@db.example:5432/line"},
        {"postgresql://line@db.example/line", "postgresql://line@db.example/line"},
        {"postgresql://line@/line?host=/tmp&password=s3cret&sslmode=require",
         "postgresql://line@/line?host=/tmp&password=***&sslmode=require"},
        // Written unencoded, the password still goes.
        {"postgresql://line:s3/cr@et@host/line", "postgresql://line:***@host/line"},
        {"postgresql://line:s3cret@host:port", "postgresql://line:***@host:port"},
        {"postgresql://line:s3?cr/et@host/line?sslmode=require", "postgresql://line:***@host/line?sslmode=require"},
        // Any case of the scheme and of the parameter's key, an escaped key too.
        {"POSTGRESQL://line:s3cret@host/line", "POSTGRESQL://line:***@host/line"},
        {"Postgres://line:s3cret@host/line", "Postgres://line:***@host/line"},
        {"postgresql://host/line?password=s3cret", "postgresql://host/line?password=***"},
        {"postgresql://host/line?sslmode=require&PassWord=s3cret", "postgresql://host/line?sslmode=require&PassWord=***"},
        {"postgresql://host/line?pass%77ord=s3cret&password=s3cret2", "postgresql://host/line?pass%77ord=***&password=***"},
        {"postgresql://host/line?password=", "postgresql://host/line?password=***"},
        {"postgresql://line@host/line?password=s3cret&application_name=a@b",
         "postgresql://line@host/line?password=***&application_name=a@b"},
        {"postgresql://line:s3cret@host/line?application_name=a@b", "postgresql://line:***@b"},
    };
    for (const auto &[text, shown] : cases) {
        EXPECT_EQ(PostgresTarget::masked(QString::fromUtf8(text)), QString::fromUtf8(shown));
        EXPECT_EQ(RecordDatabase::shownTarget(QString::fromUtf8(text)), QString::fromUtf8(shown));
    }
}

// The password may stay out of the connection text: the client then reads
// it from PGPASSWORD or its password file.
TEST(PostgresTarget, SocketFolderAsParameterWithThePasswordFromTheEnvironment)
{
    QString error;
    const auto server = PgServer::start(error);
    ASSERT_TRUE(server) << error.toStdString();
    ASSERT_TRUE(server->createDatabase(QStringLiteral("east"), error)) << error.toStdString();
    const RecordDatabase db(server->urlWithoutPassword(QStringLiteral("east")));
    qputenv("PGPASSWORD", PgServer::password().toUtf8());
    EXPECT_TRUE(db.records(std::nullopt, error)) << error.toStdString();
    qunsetenv("PGPASSWORD");
    error.clear();
    EXPECT_FALSE(db.records(std::nullopt, error));
    EXPECT_TRUE(error.contains(QStringLiteral("password"))) << error.toStdString();
}

}  // namespace
