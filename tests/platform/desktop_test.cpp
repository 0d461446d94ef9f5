#include "fun/function.h"
#include "platform/desktop.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Puts a fake xdg-open first on PATH that writes each argument on a line of its own.
class FakeOpener : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QFile script(dir.filePath("xdg-open"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args.tmp\"\n"
                     "mv \"$0.args.tmp\" \"$0.args\"\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        saved_path = qgetenv("PATH");
        qputenv("PATH", dir.path().toLocal8Bit() + ":" + saved_path);
    }
    void TearDown() override { qputenv("PATH", saved_path); }

    // The arguments the fake received, once it has run.
    QStringList received() const
    {
        QFile args(dir.filePath("xdg-open.args"));
        for (int i = 0; i < 500 && !args.exists(); ++i)
            QThread::msleep(10);
        if (!args.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLocal8Bit(args.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir dir;
    QByteArray saved_path;
};

// Characters a shell would act on must arrive as part of the one argument.
const QString kHostileName = QStringLiteral("report; touch pwned $(id) 'x'.pdf");

TEST_F(FakeOpener, DefaultAppGetsThePathAsOneArgument)
{
    const QString file = dir.filePath(kHostileName);
    ASSERT_TRUE(openWithDefaultApp(file));
    EXPECT_EQ(received(), QStringList{file});
    EXPECT_FALSE(QFile::exists(QDir::current().filePath("pwned")));
}

TEST_F(FakeOpener, FileManagerOpensTheFolderOfTheFile)
{
    QDir(dir.path()).mkdir("sub dir");
    const QString file = dir.filePath("sub dir/" + kHostileName);
    Function::explorerViewFile(file);
    EXPECT_EQ(received(), QStringList{dir.filePath("sub dir")});
}

}  // namespace
