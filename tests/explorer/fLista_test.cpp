// The list dialog offscreen, in the modes that need no server: captions,
// columns and rows per mode, the row marker, the answers the caller reads,
// and numeric database names bracketed in the caller's list.

#include "FlexEdit.h"
#include "GuiWait.h"
#include "Twips.h"
#include "fLista.h"
#include "gServer.h"
#include "mainMod.h"
#include "ui_keys.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace {

QString text(int id) { return mainMod::GetText(id); }

QStringList headers(const QTableWidget *g) {
  QStringList out;
  for (int c = 0; c < g->columnCount(); ++c)
    out << g->horizontalHeaderItem(c)->text();
  return out;
}

QStringList rowTexts(const QTableWidget *g, int row) {
  QStringList out;
  for (int c = 1; c < g->columnCount(); ++c)
    out << (g->item(row, c) ? g->item(row, c)->text() : QString());
  return out;
}

QVariantList items(std::initializer_list<const char *> list) {
  QVariantList out;
  for (const char *s : list)
    out << QString::fromUtf8(s);
  return out;
}

TEST(ListDialog, EachModeCaptionsAndFillsItsGrid) {
  mainMod::gSQLServer.reset();
  const QString drop = text(580) + QLatin1Char(' ');
  const struct {
    qint32 mode;
    QString caption;
    QStringList headers; // after the marker column
    int help;
    QStringList firstRow;
    int rows;
  } cases[] = {
      {fLista::Users, drop + text(61), {text(513)}, 301, {QStringLiteral("ann")}, 2},
      {fLista::Logins, drop + text(1954), {text(1954)}, 681, {QStringLiteral("ann")}, 2},
      {fLista::Defaults, drop + text(517), {text(517)}, 1012, {QStringLiteral("ann")}, 2},
      {fLista::Rules, drop + text(279), {text(279)}, 1012, {QStringLiteral("ann")}, 2},
      {fLista::Alerts, drop + text(1709), {text(1757)}, 1012, {QStringLiteral("ann")}, 2},
      {fLista::Operators, drop + text(1719), {text(2199)}, 1012, {QStringLiteral("ann")}, 2},
      {fLista::Jobs, drop + text(1729), {text(2604)}, 1012, {QStringLiteral("ann")}, 2},
      {fLista::Processes, text(582), {QStringLiteral("Spid")}, 1012, {QStringLiteral("ann")}, 1},
      {fLista::TableChoice, text(1160), {text(618)}, 205, {QStringLiteral("ann")}, 2},
      {fLista::AvailableServers, text(576), {text(200)}, 10, {QStringLiteral("ann")}, 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mode);
    fLista w;
    w.setHelpContextID(1012);
    QVariantList list = items({"ann", "[bob] x"});
    w.Stuff_Exec(c.mode, QString(), list);
    w.show();
    EXPECT_EQ(w.windowTitle(), c.caption);
    EXPECT_EQ(headers(w.Flex()), QStringList{QString()} + c.headers);
    EXPECT_EQ(w.HelpContextID(), c.help);
    ASSERT_EQ(w.Flex()->rowCount(), c.rows);
    EXPECT_EQ(rowTexts(w.Flex(), 0), c.firstRow);
    EXPECT_EQ(w.Flex()->columnWidth(0), Twips::ToPixels(300));
    EXPECT_FALSE(w.cmd(2)->isVisible());
    EXPECT_EQ(w.cmd(0)->text(), text(1));
    EXPECT_TRUE(w.cmd(0)->isDefault());
    EXPECT_EQ(list, items({"ann", "[bob] x"})) << "only database names are rewritten";
    // The row marker only where a row is chosen.
    const bool marker = c.mode == fLista::TableChoice || c.mode == fLista::AvailableServers;
    EXPECT_EQ(FlexEdit::CellPicture(w.Flex(), 0, 0), marker ? int(FlexEdit::PicRowMarker) : 0);
  }
  // Modes that are no list of their own load nothing.
  for (qint32 mode : {qint32(fLista::Triggers), qint32(fLista::OwnerChoice), qint32(0), qint32(21)}) {
    fLista w;
    QVariantList list = items({"ann"});
    w.Stuff_Exec(mode, QString(), list);
    EXPECT_EQ(w.Mode(), 0) << mode;
    EXPECT_EQ(w.Flex()->rowCount(), 0) << mode;
  }
}

TEST(ListDialog, NumericDatabaseNamesAreBracketedForTheCaller) {
  mainMod::gSQLServer.reset();
  for (qint32 mode : {qint32(fLista::Databases), qint32(fLista::DatabasesToDetach)}) {
    fLista w;
    QVariantList list = items({"2000", "Sales", "12.5", "3rd"});
    w.Stuff_Exec(mode, QString(), list);
    EXPECT_EQ(list, items({"[2000]", "Sales", "[12.5]", "3rd"}));
    QStringList shown;
    for (int r = 0; r < w.Flex()->rowCount(); ++r)
      shown << rowTexts(w.Flex(), r).first();
    EXPECT_EQ(shown, (QStringList{"2000", "Sales", "12.5", "3rd"}));
    EXPECT_EQ(headers(w.Flex()), (QStringList{QString(), text(752), QStringLiteral("SysObjects")}));
    EXPECT_EQ(w.windowTitle(), text(mode == fLista::Databases ? 580 : 581));
    EXPECT_EQ(w.HelpContextID(), mode == fLista::Databases ? 152 : 151);
  }
}

TEST(ListDialog, AnswersOkCancelAndTheCloseBox) {
  enum Press { Ok, Cancel, Escape, Enter, CloseBox };
  const struct {
    Press press;
    bool confirm;
  } cases[] = {{Ok, true}, {Cancel, false}, {Escape, false}, {Enter, false}, {CloseBox, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(int(c.press));
    fLista w;
    QVariantList list = items({"ann", "bob"});
    w.Stuff_Exec(fLista::Users, QStringLiteral("db"), list);
    w.show();
    switch (c.press) {
    case Ok: w.cmd(1)->click(); break;
    case Cancel: w.cmd(0)->click(); break;
    case Escape: uikeys::key(&w, Qt::Key_Escape); break;
    case Enter: uikeys::key(w.cmd(0), Qt::Key_Return); break;
    case CloseBox: w.close(); break;
    }
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.Confirm(), c.confirm);
    EXPECT_EQ(list, items({"ann", "bob"}));
  }
  // An empty list still confirms, and shows only its header, greyed.
  fLista empty;
  QVariantList none;
  empty.Stuff_Exec(fLista::Rules, QStringLiteral("db"), none);
  empty.show();
  EXPECT_EQ(empty.Flex()->rowCount(), 0);
  EXPECT_EQ(empty.Flex()->horizontalHeaderItem(1)->background().color(), FlexEdit::InactiveBorderColor());
  empty.cmd(1)->click();
  EXPECT_TRUE(empty.Confirm());
}

TEST(ListDialog, ChoicesFollowTheRowMarker) {
  fLista servers;
  QVariantList list = items({"alpha", "beta", "gamma"});
  servers.Language(QStringLiteral("Italian"));
  servers.Stuff_Exec(fLista::AvailableServers, QStringLiteral("host"), list);
  servers.show();
  EXPECT_EQ(servers.cmd(0)->text(), mainMod::GetText(1, QStringLiteral("Italian")));
  EXPECT_EQ(servers.cmd(1)->text(), mainMod::GetText(80, QStringLiteral("Italian")));
  EXPECT_EQ(servers.Flex()->item(1, 1)->textAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
  servers.Flex()->setCurrentCell(2, 1);
  EXPECT_EQ(FlexEdit::CellPicture(servers.Flex(), 0, 0), 0);
  EXPECT_EQ(FlexEdit::CellPicture(servers.Flex(), 2, 0), int(FlexEdit::PicRowMarker));
  EXPECT_EQ(servers.Flex()->item(2, 0)->data(FlexEdit::RowDataRole).toInt(), 1);
  EXPECT_EQ(servers.Flex()->item(0, 0)->data(FlexEdit::RowDataRole).toInt(), 0);
  // A double click on a server chooses it.
  emit servers.Flex()->cellDoubleClicked(2, 1);
  EXPECT_TRUE(servers.Confirm());
  EXPECT_EQ(servers.RowSelected(), 2);

  // The connect dialog's chooser: the index of the name chosen, or -1.
  for (const bool choose : {true, false}) {
    gui::onNextModal([choose](QWidget *d) {
      auto *list = static_cast<fLista *>(d);
      list->Flex()->setCurrentCell(1, 1);
      list->cmd(choose ? 1 : 0)->click();
    });
    EXPECT_EQ(fLista::ChooseAvailableServer(nullptr, {QStringLiteral("alpha"), QStringLiteral("beta")}), choose ? 1 : -1);
  }

  const struct {
    const char *current;
    int row;
  } tables[] = {{"dbo.Orders", 1}, {"dbo.orders", 0}, {"dbo.Missing", 0}};
  for (const auto &c : tables) {
    SCOPED_TRACE(c.current);
    fLista w;
    QVariantList t = items({"dbo.Customers", "dbo.Orders", "dbo.Products"});
    w.Stuff_Exec(fLista::TableChoice, QString::fromUtf8(c.current), t);
    w.show();
    EXPECT_EQ(w.Flex()->currentRow(), c.row);
    EXPECT_EQ(FlexEdit::CellPicture(w.Flex(), c.row, 0), int(FlexEdit::PicRowMarker));
    EXPECT_EQ(w.RelViewTable(), t.at(c.row).toString());
  }
}

TEST(ListDialog, DependenciesButtonIsGreyedUntilTheViewerIsThere) {
  mainMod::gSQLServer.reset();
  for (const bool viewer : {false, true}) {
    QStringList asked;
    if (viewer)
      fLista::SetDependenciesHook([&](const QString &db, const QString &name, qint32 type) {
        asked << db + QLatin1Char('|') + name + QLatin1Char('|') + QString::number(type);
      });
    fLista w;
    QVariantList list = items({"dbo.Orders"});
    w.Stuff_Exec(fLista::Tables, QStringLiteral("Sales"), list);
    w.show();
    EXPECT_TRUE(w.cmd(2)->isVisible());
    EXPECT_EQ(w.cmd(2)->text(), text(599));
    EXPECT_EQ(w.cmd(2)->isEnabled(), viewer);
    // Without a server the table keeps the name as passed.
    EXPECT_EQ(rowTexts(w.Flex(), 0), (QStringList{"dbo.Orders", QString(), QString()}));
    w.cmd(2)->click();
    EXPECT_EQ(asked, viewer ? QStringList{QStringLiteral("Sales|.dbo.Orders|4")} : QStringList());
    EXPECT_TRUE(w.isVisible());
  }
  fLista::SetDependenciesHook({});
}

} // namespace
