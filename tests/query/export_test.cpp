// Exporting a recordset read from septima-server: delimited text with each
// delimiter, NULL text, a row limit, the framed header and appending; XML
// read back; the name with ".Xml" added is never replaced unasked.

#include "AdoConnection.h"
#include "GuiWait.h"
#include "ServerFixture.h"
#include "fRs2File.h"

#include <QApplication>
#include <QFile>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

struct ExportTag {};

// Each test has its own folder, connection, recordset and window, so files and options do not
// carry over from one test to the next.
class Export : public e2e::ServerSuite<ExportTag> {
protected:
  void SetUp() override {
    e2e::ServerSuite<ExportTag>::SetUp();
    conn = std::make_shared<ADODB::Connection>();
    conn->Open(QStringLiteral("Server=") + server().name() + QStringLiteral(";User Id=sa;Initial Catalog=master"));
    // Two rows with a NULL in the middle column of the first and in the last column of the second,
    // so that a missing value is tried both between delimiters and at the end of a row.
    rs = conn->Execute("select 1 as a, NULL as b, 'x y' as c union all select 2, 'q', NULL"_sql);
    w = std::make_unique<fRs2File>();
    // Name 0 is the database and name 2 the SQL text; the framed header prints both. The SQL has
    // two lines, to show that each gets a framed line of its own.
    w->SetObjectsName(0, QStringLiteral("master"));
    w->SetObjectsName(2, QStringLiteral("select a\r\nfrom t"));
    w->ExportRS(rs);
  }
  // Opened without the Text flag, so "\r\n" comes back unchanged and line ends can be compared
  // exactly.
  QString read(const QString &path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
  }
  // Declared first and so destroyed last: the folder and its files are removed after the window
  // and the recordset are gone.
  QTemporaryDir dir;
  ADODB::ConnectionPtr conn;
  ADODB::RecordsetPtr rs;
  std::unique_ptr<fRs2File> w;
};

TEST_F(Export, TextTakesEachDelimiterAndNullText) {
  // An empty column delimiter means a tab and an empty row delimiter a line break. A limit of "0"
  // writes both rows and "1" just the first. The row delimiter follows the last row as well, and
  // one more line break ends the file: with ; and | the result is 1;NULL;x y|2;q;NULL| and then
  // the break.
  struct Case {
    const char *rows, *col, *row, *null, *expected;
  } cases[] = {
      {"0", "", "", "", "1\t\tx y\r\n2\tq\t\r\n\r\n"},
      {"0", ";", "|", "NULL", "1;NULL;x y|2;q;NULL|\r\n"},
      {"1", ",", "", "-", "1,-,x y\r\n\r\n"},
  };
  const QString path = dir.filePath(QStringLiteral("out.txt"));
  w->SetOption(fRs2File::RowsRow, QString());  // nothing chosen yet: Run does nothing
  EXPECT_FALSE(w->Export());
  for (const Case &c : cases) {
    // The same path is used for each case, so an exact match also shows that without the append
    // option the earlier content is replaced.
    w->SetOption(fRs2File::FileRow, path);
    w->SetOption(fRs2File::RowsRow, QString::fromUtf8(c.rows));
    w->SetOption(fRs2File::ColumnDelimiterRow, QString::fromUtf8(c.col));
    w->SetOption(fRs2File::RowDelimiterRow, QString::fromUtf8(c.row));
    w->SetOption(fRs2File::NullRow, QString::fromUtf8(c.null));
    ASSERT_TRUE(w->Export());
    EXPECT_EQ(read(path), QString::fromUtf8(c.expected)) << c.col;
  }
}

TEST_F(Export, AppendingAddsAnEmptyLineAndTheFramedHeader) {
  const QString path = dir.filePath(QStringLiteral("log.txt"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("old\r\n");
  f.close();
  w->SetOption(fRs2File::FileRow, path);
  w->SetOption(fRs2File::AppendRow, QStringLiteral("1"));
  w->SetOption(fRs2File::NamesRow, QStringLiteral("1"));
  w->SetOption(fRs2File::SqlRow, QStringLiteral("1"));
  ASSERT_TRUE(w->Export());
  const QStringList lines = read(path).split(QStringLiteral("\r\n"));
  // The old line, an empty one, ten lines of frame (2 to 11) and two data rows make 14.
  ASSERT_GE(lines.size(), 14);
  EXPECT_EQ(lines[0], QStringLiteral("old"));
  EXPECT_EQ(lines[1], QString());
  EXPECT_EQ(lines[2], QStringLiteral("/*") + QString(146, QLatin1Char('=')) + QStringLiteral("/*"));
  EXPECT_TRUE(lines[4].startsWith(QStringLiteral("/* Database name: master ")));
  // The text is padded to 144 characters: "select a" has 8 and gets 136 blanks. With three
  // characters of frame on either side each line is 150 wide, the same as the rule of 2 + 146 + 2.
  EXPECT_EQ(lines[9], QStringLiteral("/* select a") + QString(144 - 8, QLatin1Char(' ')) + QStringLiteral(" /*"));
  EXPECT_EQ(lines[10], QStringLiteral("/* from t") + QString(144 - 6, QLatin1Char(' ')) + QStringLiteral(" /*"));
  for (int i = 2; i <= 11; ++i)
    EXPECT_EQ(lines[i].size(), 150) << i;
  // Data follows the frame directly; there is no line of column names in between.
  EXPECT_EQ(lines[12], QStringLiteral("1\t\tx y"));
}

TEST_F(Export, XmlReadsBackAndAnUnaskedNameIsKept) {
  // Set before XML is switched on, to show that the switch both locks this text option and clears
  // what it held.
  w->SetOption(fRs2File::NullRow, QStringLiteral("zz"));
  w->SetOption(fRs2File::XmlRow, QStringLiteral("1"));
  EXPECT_TRUE(w->IsLocked(fRs2File::NullRow));
  EXPECT_EQ(w->Option(fRs2File::NullRow), QString());

  // data.txt was agreed to in the save dialog; data.txt.Xml was not.
  const QString chosen = dir.filePath(QStringLiteral("data.txt"));
  const QString xml = chosen + QStringLiteral(".Xml");
  QFile keep(xml);
  ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
  keep.write("keep me");
  keep.close();
  w->SetOption(fRs2File::FileRow, chosen);
  {
    gui::ModalAnswer no(gui::pressing(QMessageBox::No));
    EXPECT_FALSE(w->Export());
    EXPECT_TRUE(no.answered());
  }
  EXPECT_EQ(read(xml), QStringLiteral("keep me"));
  // The option keeps the extended name even though the answer was No and nothing was written.
  EXPECT_EQ(w->Option(fRs2File::FileRow), xml);

  // Chosen as it is, a .XML name is kept and replaced without a question.
  const QString upper = dir.filePath(QStringLiteral("DATA.XML"));
  QFile old(upper);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.close();
  w->SetOption(fRs2File::FileRow, upper);
  {
    gui::ModalAnswer none;
    ASSERT_TRUE(w->Export());
    EXPECT_FALSE(none.answered());
  }
  QFile f(upper);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  QXmlStreamReader x(&f);
  QStringList names;
  QList<QXmlStreamAttributes> rows;
  while (!x.atEnd()) {
    if (x.readNext() != QXmlStreamReader::StartElement)
      continue;
    // In ADO's XML form the schema part names each column in an s:AttributeType element, and each
    // record is a z:row element with its values as attributes. The qualified name is compared
    // because it includes the prefix.
    if (x.qualifiedName() == QLatin1String("s:AttributeType"))
      names << x.attributes().value(QStringLiteral("name")).toString();
    if (x.qualifiedName() == QLatin1String("z:row"))
      rows << x.attributes();
  }
  // The reader also reports its end after a parse error, so the loop alone would not show a
  // damaged file.
  ASSERT_FALSE(x.hasError()) << x.errorString().toStdString();
  EXPECT_EQ(names, QStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0].value(QStringLiteral("a")), QStringLiteral("1"));
  EXPECT_FALSE(rows[0].hasAttribute(QStringLiteral("b")));  // NULL left out
  EXPECT_EQ(rows[0].value(QStringLiteral("c")), QStringLiteral("x y"));
  EXPECT_EQ(rows[1].value(QStringLiteral("b")), QStringLiteral("q"));
  EXPECT_FALSE(rows[1].hasAttribute(QStringLiteral("c")));
}

TEST_F(Export, RunTakesTheDelimiterStillBeingTypedAndEscWaitsForNothing) {
  const QString path = dir.filePath(QStringLiteral("typed.txt"));
  w->SetOption(fRs2File::FileRow, path);  // as the save dialog leaves it
  w->show();
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  QTableWidget *g = w->grid();
  // The column delimiter typed into its cell; the editor is still open.
  QTest::mouseClick(g->viewport(), Qt::LeftButton, {},
                    g->visualRect(g->model()->index(fRs2File::ColumnDelimiterRow, 2)).center());
  QTest::keyClick(g, ';');
  ASSERT_NE(QApplication::focusWidget(), g);
  // The click leaves the editor open, so Run has to fetch the semicolon from it before writing.
  QTest::mouseClick(w->tool(QStringLiteral("Run")), Qt::LeftButton);
  EXPECT_EQ(w->Option(fRs2File::ColumnDelimiterRow), QStringLiteral(";"));
  // With no text set for NULL, b is empty between two semicolons in row 1 and c is empty after the
  // last one in row 2.
  EXPECT_EQ(read(path), QStringLiteral("1;;x y\r\n2;q;\r\n\r\n"));
  // Idle, Esc closes the window.
  QTest::keyClick(g, Qt::Key_Escape);
  EXPECT_FALSE(w->isVisible());
}

TEST_F(Export, SpaceAndF2TickACheckRowAsADoubleClickDoes) {
  w->show();
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  QTableWidget *g = w->grid();
  struct Case {
    int row;
    Qt::Key key;
  } cases[] = {{fRs2File::NamesRow, Qt::Key_Space}, {fRs2File::SqlRow, Qt::Key_F2}, {fRs2File::AppendRow, Qt::Key_Space}};
  // The click just selects the cell. If it ticked the row as well, the first key would take the
  // option back to 0 instead of to 1; the second key then clears it.
  for (const Case &c : cases) {
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(c.row, 2)).center());
    ASSERT_EQ(g->currentRow(), c.row);
    QTest::keyClick(g, c.key);
    EXPECT_EQ(w->Option(c.row), QStringLiteral("1")) << c.row;
    EXPECT_EQ(g->item(c.row, 2)->checkState(), Qt::Checked) << c.row;
    QTest::keyClick(g, c.key);
    EXPECT_EQ(w->Option(c.row), QStringLiteral("0")) << c.row;
  }
  // XML by the keyboard locks the text rows, as its double click does.
  QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(fRs2File::XmlRow, 2)).center());
  QTest::keyClick(g, Qt::Key_Space);
  EXPECT_TRUE(w->IsLocked(fRs2File::NullRow));
}

} // namespace
