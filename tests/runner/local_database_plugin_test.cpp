// The local SQL database plug-in over Qt SQL's SQLite driver: files in its own folder,
// values bound rather than spliced, refusals as storage errors.
#include "sqlite_local_database.h"
#include "utils/errors.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace corvane;

namespace {

// Each test gets a fresh temporary directory, which is deleted with its contents when the fixture
// goes away.
class LocalDatabasePluginTest : public ::testing::Test {
protected:
    QTemporaryDir root;
    // One level below the temporary root and not created here, so the plug-in has to create it.
    // The level above also gives the test for escaping names a place to look.
    QString folder() const { return root.filePath(QStringLiteral("databases")); }
};

TEST_F(LocalDatabasePluginTest, KeepsRowsInItsFolderAndBindsValues)
{
    ASSERT_TRUE(root.isValid());
    SqliteLocalDatabase plugin(folder());
    EXPECT_EQ(plugin.databasesDirectory(), QDir::cleanPath(folder()));
    // A value that would end the statement if it were spliced into the text.
    const QString hostile = QStringLiteral("x'); DROP TABLE notes; --");
    {
        std::unique_ptr<LocalDatabaseConnection> db = plugin.open(QStringLiteral("notes.db"));
        EXPECT_EQ(db->path(), QDir::cleanPath(folder()) + QStringLiteral("/notes.db"));
        EXPECT_TRUE(db->execute(QStringLiteral("CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT, amount INTEGER)")).isEmpty());
        // 2^62 is far beyond 32 bits, so it would come back changed if the value were narrowed on
        // the way in or out.
        db->execute(QStringLiteral("INSERT INTO notes (body, amount) VALUES (?, ?)"), {hostile, qint64(1) << 62});
        db->execute(QStringLiteral("INSERT INTO notes (body, amount) VALUES (?, ?)"), {QStringLiteral("second"), -7});
    }
    // The connection was closed at the end of the block above, so the rows read next come from the
    // file and not from an open connection.
    EXPECT_TRUE(QFileInfo::exists(folder() + QStringLiteral("/notes.db")));

    // Opened again, the rows are still there, each with its columns in order.
    std::unique_ptr<LocalDatabaseConnection> again = plugin.open(QStringLiteral("notes.db"));
    // Ordered by id, which SQLite assigns in order of insertion here; without the ordering, the
    // row indexes below would not be guaranteed.
    const QList<QVariantList> rows = again->execute(QStringLiteral("SELECT body, amount FROM notes ORDER BY id"));
    ASSERT_EQ(rows.size(), 2);
    // Had the first value been spliced into the statement, the table would be gone or the text cut
    // short; it comes back whole.
    EXPECT_EQ(rows[0], (QVariantList{hostile, qint64(1) << 62}));
    EXPECT_EQ(rows[1].value(0).toString(), QStringLiteral("second"));
    EXPECT_EQ(rows[1].value(1).toLongLong(), -7);
    const QList<QVariantList> picked =
        again->execute(QStringLiteral("SELECT amount FROM notes WHERE body = ?"), {QStringLiteral("second")});
    // A bound value works in a condition too, and picks only the second row.
    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(picked[0].value(0).toLongLong(), -7);
}

TEST_F(LocalDatabasePluginTest, RefusesNamesOutsideItsFolderAndBadStatements)
{
    ASSERT_TRUE(root.isValid());
    SqliteLocalDatabase plugin(folder());
    // Refused are the empty name, the two dot names, and names with a separator of either kind,
    // even one that would stay below the folder, as well as an absolute path.
    for (const QString& name : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("../escape.db"),
                                QStringLiteral("sub/inner.db"), QStringLiteral("..\\escape.db"), QStringLiteral("/tmp/abs.db")}) {
        EXPECT_THROW(plugin.open(name), StorageError) << name.toStdString();
    }
    // This is where "../escape.db" would have ended up, so the refusal came before a file was
    // made.
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("escape.db"))));

    std::unique_ptr<LocalDatabaseConnection> db = plugin.open(QStringLiteral("plain.db"));
    // Three kinds of failure give the same error type: bad syntax, a missing table and, further
    // down, a broken UNIQUE rule.
    EXPECT_THROW(db->execute(QStringLiteral("SELEKT nothing")), StorageError);
    EXPECT_THROW(db->execute(QStringLiteral("SELECT * FROM missing_table")), StorageError);
    db->execute(QStringLiteral("CREATE TABLE t (v TEXT UNIQUE)"));
    db->execute(QStringLiteral("INSERT INTO t VALUES (?)"), {QStringLiteral("a")});
    EXPECT_THROW(db->execute(QStringLiteral("INSERT INTO t VALUES (?)"), {QStringLiteral("a")}), StorageError);
    // The connection still works after the failures, and the refused duplicate left no second row.
    EXPECT_EQ(db->execute(QStringLiteral("SELECT count(*) FROM t")).value(0).value(0).toInt(), 1);
}

TEST_F(LocalDatabasePluginTest, TwoOpenDatabasesStayApart)
{
    ASSERT_TRUE(root.isValid());
    SqliteLocalDatabase plugin(folder());
    std::unique_ptr<LocalDatabaseConnection> first = plugin.open(QStringLiteral("one.db"));
    std::unique_ptr<LocalDatabaseConnection> second = plugin.open(QStringLiteral("two.db"));
    first->execute(QStringLiteral("CREATE TABLE only_here (v INTEGER)"));
    // Fails because the table exists only in the other file, so the two connections do not share
    // one database.
    EXPECT_THROW(second->execute(QStringLiteral("SELECT * FROM only_here")), StorageError);
    // Closes the first connection while the second is still open.
    first.reset();
    // Dropping one closes it alone.
    second->execute(QStringLiteral("CREATE TABLE there (v INTEGER)"));
    EXPECT_TRUE(second->execute(QStringLiteral("SELECT * FROM there")).isEmpty());
}

} // namespace
