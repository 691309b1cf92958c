// Report lines written to a file with every error handed back, and a row
// table grown one row at a time.

#include "ReportFiles.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

QByteArray contents(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST(ReportFiles, LinesGoToTheFileOpenedOnTheFirstOne) {
  QTemporaryDir dir;
  const QString missing = dir.filePath(QStringLiteral("no such folder/report.htm"));
  std::unique_ptr<QFile> file;
  QString error;
  // A folder that does not exist: the opening's error, no file, nothing written.
  EXPECT_NE(explorer::OpenAndPrintLine(missing, QStringLiteral("first"), error, file), 0);
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(file, nullptr);
  EXPECT_FALSE(QFile::exists(missing));

  // The next call tries again; a file that existed is emptied first.
  const QString path = dir.filePath(QStringLiteral("report.htm"));
  {
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old text that must go");
  }
  EXPECT_EQ(explorer::OpenAndPrintLine(path, QStringLiteral("<html>"), error, file), 0);
  EXPECT_TRUE(error.isEmpty());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(explorer::OpenAndPrintLine(path, QStringLiteral("Città"), error, file), 0);
  EXPECT_EQ(explorer::PrintToFile(*file, QString(), error), 0);
  file.reset();
  EXPECT_EQ(contents(path), QByteArray("<html>\r\nCitt\xC3\xA0\r\n\r\n"));

}

TEST(ReportFiles, RowsAreAppendedInOrderAndTheTableIsNotChanged) {
  explorer::RowTable table;
  const explorer::RowTable first = explorer::AppendRowToArray({QStringLiteral("dbo.a"), QStringLiteral("dbo"), 8}, table);
  EXPECT_TRUE(table.isEmpty());
  ASSERT_EQ(first.size(), 1);
  const explorer::RowTable third = explorer::AppendRowToArray(
      {QStringLiteral("x.c"), QStringLiteral("x"), 16},
      explorer::AppendRowToArray({QStringLiteral("dbo.b"), QStringLiteral("dbo"), 4}, first));
  ASSERT_EQ(third.size(), 3);
  EXPECT_EQ(first.size(), 1);
  EXPECT_EQ(third[0][0].toString(), QStringLiteral("dbo.a"));
  EXPECT_EQ(third[1][2].toInt(), 4);
  EXPECT_EQ(third[2][1].toString(), QStringLiteral("x"));
  // The new row sets the width: older rows are cut or padded to it.
  const explorer::RowTable narrow = explorer::AppendRowToArray({QStringLiteral("only")}, third);
  for (const QVariantList &row : narrow)
    EXPECT_EQ(row.size(), 1);
  const explorer::RowTable wide = explorer::AppendRowToArray({1, 2, 3, 4}, first);
  EXPECT_EQ(wide[0].size(), 4);
  EXPECT_FALSE(wide[0][3].isValid());
}

} // namespace
