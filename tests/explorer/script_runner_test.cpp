// The batch line parser and the cutting of a script into batches: what ends a
// batch, what switches its database, and that every other line goes out as
// typed.

#include "ScriptRunner.h"

#include <gtest/gtest.h>

namespace {

using ScriptRunner::LineState;
using ScriptRunner::ParseBatchLine;

TEST(BatchLineParser, TerminatorAndUseLines) {
  const struct {
    const char *before; // a line that sets the state, or nullptr
    const char *line;
    bool terminator;
    const char *other;
    const char *database; // nullptr: no USE
  } cases[] = {
      {nullptr, "GO", true, "", nullptr},
      {nullptr, "go", true, "", nullptr},
      {nullptr, "   GO   ", true, "", nullptr},
      {nullptr, "GO -- end of the first part", true, "", nullptr},
      {nullptr, "/* done */ GO", true, "", nullptr},
      {nullptr, "GO 2", true, "2", nullptr},
      {nullptr, "SELECT 1 GO", true, "SELECT 1", nullptr},
      {nullptr, "GOTO x", false, "", nullptr},
      {nullptr, "LOGO", false, "", nullptr},
      {nullptr, "PRINT 'GO'", false, "", nullptr},
      {nullptr, "SELECT [GO] FROM t", false, "", nullptr},
      {nullptr, "-- GO", false, "", nullptr},
      {"/* a comment that goes on", "GO", false, "", nullptr},
      {"/* a comment that goes on", "*/ GO", true, "", nullptr},
      {"/* outer /* inner */ still open", "GO", false, "", nullptr},
      {"SELECT 'a literal that goes on", "GO", false, "", nullptr},
      {"SELECT 'a literal that goes on", "' GO", true, "'", nullptr},
      {"SELECT [a name that goes on", "GO]", false, "", nullptr},
      {"-- it's a comment, not a literal", "GO", true, "", nullptr},
      {nullptr, "USE pubs", false, "", "pubs"},
      {nullptr, "use Pubs", false, "", "Pubs"},
      {nullptr, "-- USE pubs", false, "", nullptr},
      {nullptr, "REFUSE x", false, "", nullptr},
      {nullptr, "USE a USE b", false, "", "b"},
      {nullptr, "USE pubs SELECT 1", false, "", "pubs"},
      {nullptr, "USE [Sales Archive];", false, "", "Sales Archive"},
      {nullptr, "PRINT 'USE pubs'", false, "", nullptr},
      {"/* USE inside", "USE pubs */", false, "", nullptr},
  };
  for (const auto &c : cases) {
    LineState state;
    if (c.before)
      ParseBatchLine(QString::fromUtf8(c.before), state, QStringLiteral("GO"));
    const auto info = ParseBatchLine(QString::fromUtf8(c.line), state, QStringLiteral("GO"));
    const std::string where = std::string(c.before ? c.before : "") + " | " + c.line;
    EXPECT_EQ(info.terminator, c.terminator) << where;
    EXPECT_EQ(info.otherText, QString::fromUtf8(c.other)) << where;
    EXPECT_EQ(info.use, c.database != nullptr) << where;
    if (c.database)
      EXPECT_EQ(info.database, QString::fromUtf8(c.database)) << where;
  }
}

TEST(BatchLineParser, TheTerminatorComesFromTheCaller) {
  LineState state;
  EXPECT_TRUE(ParseBatchLine(QStringLiteral("run"), state, QStringLiteral("RUN")).terminator);
  EXPECT_FALSE(ParseBatchLine(QStringLiteral("GO"), state, QStringLiteral("RUN")).terminator);
}

TEST(ScriptSplit, LinesGoOutAsTyped) {
  const QString text = QStringLiteral("CREATE PROCEDURE [dbo].[p] AS\r\n"
                                      "BEGIN\r\n"
                                      "\r\n"
                                      "    SELECT 'first line\r\n"
                                      "        GO\r\n"
                                      "\r\n"
                                      "    last line'\r\n"
                                      "END");
  const auto script = ScriptRunner::SplitScript(text, QStringLiteral("GO"), QStringLiteral("Emporium"));
  EXPECT_TRUE(script.problem.isEmpty());
  ASSERT_EQ(script.batches.size(), 1);
  EXPECT_EQ(script.batches[0].text, text);
  EXPECT_EQ(script.batches[0].database, QStringLiteral("Emporium"));
  EXPECT_EQ(script.batches[0].createAt, 0);
}

TEST(ScriptSplit, BatchesDatabasesAndProblems) {
  const QString text = QStringLiteral("SET QUOTED_IDENTIFIER ON\n"
                                      "GO\n"
                                      "\n"
                                      "USE [Other]\n"
                                      "go\n"
                                      "  -- the view\n"
                                      "  CREATE VIEW v AS SELECT 1 AS a\n"
                                      "GO\n"
                                      "\n"
                                      "\t\n"
                                      "GO\n"
                                      "use Third; PRINT 'x'\n");
  const auto script = ScriptRunner::SplitScript(text, QStringLiteral("GO"), QStringLiteral("First"));
  EXPECT_TRUE(script.problem.isEmpty());
  ASSERT_EQ(script.batches.size(), 4);
  EXPECT_EQ(script.batches[0].text, QStringLiteral("SET QUOTED_IDENTIFIER ON\n"));
  EXPECT_EQ(script.batches[0].database, QStringLiteral("First"));
  EXPECT_EQ(script.batches[1].text, QStringLiteral("\nUSE [Other]\n"));
  EXPECT_EQ(script.batches[1].database, QStringLiteral("First"));
  EXPECT_EQ(script.batches[1].createAt, -1);
  EXPECT_EQ(script.batches[2].text, QStringLiteral("  -- the view\n  CREATE VIEW v AS SELECT 1 AS a\n"));
  EXPECT_EQ(script.batches[2].database, QStringLiteral("Other"));
  EXPECT_EQ(script.batches[2].firstLine, 6);
  EXPECT_EQ(script.batches[2].createAt, 16);
  // The batch of blanks between the last two terminators is not sent.
  EXPECT_EQ(script.batches[3].text, QStringLiteral("use Third; PRINT 'x'\n"));
  EXPECT_EQ(script.batches[3].database, QStringLiteral("Other"));

  const auto bad = ScriptRunner::SplitScript(QStringLiteral("PRINT 1\nGO 2\nPRINT 2\n"), QStringLiteral("GO"),
                                             QStringLiteral("First"));
  EXPECT_EQ(bad.problem, QStringLiteral("GO 2"));
  EXPECT_EQ(bad.problemLine, 2);
}

TEST(ScriptSplit, TheCreatedObject) {
  const struct {
    const char *text;
    bool found;
    const char *owner;
    const char *name;
    bool view;
  } cases[] = {
      {"CREATE PROCEDURE [sales].[Monthly ]]Total] AS\r\nBEGIN\r\nEND", true, "sales", "Monthly ]Total", false},
      {"-- CREATE VIEW wrong.one\nCREATE   view dbo.Right_One\nAS SELECT 1", true, "dbo", "Right_One", true},
      {"create proc p;2 as select 1", true, "", "p", false},
      {"/* CREATE PROC x */ PRINT 'CREATE VIEW y'", false, "", "", false},
      {"SET ANSI_NULLS ON\nGO\nCREATE VIEW [2000]\nAS SELECT 1", true, "", "2000", true},
  };
  for (const auto &c : cases) {
    QString owner, name;
    bool view = false;
    EXPECT_EQ(ScriptRunner::CreatedObject(QString::fromUtf8(c.text), owner, name, view), c.found) << c.text;
    if (!c.found)
      continue;
    EXPECT_EQ(owner, QString::fromUtf8(c.owner)) << c.text;
    EXPECT_EQ(name, QString::fromUtf8(c.name)) << c.text;
    EXPECT_EQ(view, c.view) << c.text;
    // Where Alter puts its verb: that CREATE (in these texts the last one).
    EXPECT_EQ(ScriptRunner::CreateVerbAt(QString::fromUtf8(c.text)),
              QString::fromUtf8(c.text).lastIndexOf(QStringLiteral("CREATE"), -1, Qt::CaseInsensitive))
        << c.text;
  }
  EXPECT_EQ(ScriptRunner::CreateVerbAt(QStringLiteral("/* CREATE PROC x */ PRINT 'CREATE VIEW y'")), -1);
}

} // namespace
