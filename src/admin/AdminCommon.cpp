#include "AdminCommon.h"

#include "DmoDatabase.h"
#include "FlexEdit.h"
#include "mainModUtil.h"
#include "fResult.h"
#include "mainMod.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QTableWidget>
#include <QToolBar>

namespace admin {

void BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }

void NormalCursor() { mainMod::NormalCursor(); }

QString ErrorLine(qint32 number, const QString &description) {
  return mainMod::GetText(1986) + QStringLiteral(": ") + QString::number(number) + QStringLiteral(" - ") + description;
}

QString ErrorLine(const SQLDMO::Error &e) { return ErrorLine(e.Number(), e.Description()); }

QAction *AddToolButton(QToolBar *bar, const char *key, QStyle::StandardPixmap icon, int tipTextId,
                       std::function<void()> act) {
  QAction *a = bar->addAction(bar->style()->standardIcon(icon), QString());
  a->setObjectName(QString::fromLatin1(key));
  a->setToolTip(mainMod::GetText(tipTextId).remove(QLatin1Char('&')));
  if (act)
    QObject::connect(a, &QAction::triggered, bar, std::move(act));
  return a;
}

QAction *ToolButton(const QToolBar *bar, const char *key) { return bar->findChild<QAction *>(QLatin1String(key)); }

void PrepareGrid(QTableWidget *grid, const QString &objectName) {
  grid->setObjectName(objectName);
  grid->setItemDelegate(new FlexEdit::PictureDelegate(grid));
  grid->verticalHeader()->hide();
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->setWordWrap(false);
}

namespace {

struct OptionMember {
  const char *name;
  bool (SQLDMO::DBOption::*get)() const;
  void (SQLDMO::DBOption::*set)(bool);
};

const OptionMember kOptions[] = {
    {"AutoClose", &SQLDMO::DBOption::AutoClose, &SQLDMO::DBOption::SetAutoClose},
    {"AutoCreateStat", &SQLDMO::DBOption::AutoCreateStat, &SQLDMO::DBOption::SetAutoCreateStat},
    {"AutoUpdateStat", &SQLDMO::DBOption::AutoUpdateStat, &SQLDMO::DBOption::SetAutoUpdateStat},
    {"AutoShrink", &SQLDMO::DBOption::AutoShrink, &SQLDMO::DBOption::SetAutoShrink},
    {"DBOUseOnly", &SQLDMO::DBOption::DBOUseOnly, &SQLDMO::DBOption::SetDBOUseOnly},
    {"Offline", &SQLDMO::DBOption::Offline, &SQLDMO::DBOption::SetOffline},
    {"ReadOnly", &SQLDMO::DBOption::ReadOnly, &SQLDMO::DBOption::SetReadOnly},
    {"SelectIntoBulkCopy", &SQLDMO::DBOption::SelectIntoBulkCopy, &SQLDMO::DBOption::SetSelectIntoBulkCopy},
    {"SingleUser", &SQLDMO::DBOption::SingleUser, &SQLDMO::DBOption::SetSingleUser},
    {"TornPageDetection", &SQLDMO::DBOption::TornPageDetection, &SQLDMO::DBOption::SetTornPageDetection},
    {"TruncateLogOnCheckpoint", &SQLDMO::DBOption::TruncateLogOnCheckpoint,
     &SQLDMO::DBOption::SetTruncateLogOnCheckpoint},
};

const OptionMember &member(const QString &name) {
  for (const auto &m : kOptions)
    if (name == QLatin1String(m.name))
      return m;
  throw SQLDMO::Error(SQLDMO::kErrInvalidArgument, QStringLiteral("There is no database option '%1'").arg(name));
}

} // namespace

bool DatabaseOption(SQLDMO::DBOption &options, const QString &name) { return (options.*member(name).get)(); }

void SetDatabaseOption(SQLDMO::DBOption &options, const QString &name, bool value) {
  (options.*member(name).set)(value);
}

} // namespace admin

void admin::ShowLog(QWidget *owner, const QString &caption, const QString &text) {
  fResult w(owner);
  w.setWindowTitle(caption);
  w.Action(fResult::TextView);
  w.WWrapVisible(false);
  w.SetText(text);
  w.exec();
}

void admin::AddHeaderRow(QTableWidget *t, const QString &caption, const QString &value, int picture, bool highlight,
                         Qt::Alignment align) {
  const int r = t->rowCount();
  t->setRowCount(r + 1);
  auto *c = new QTableWidgetItem(caption);
  c->setFlags(Qt::ItemIsEnabled);
  t->setItem(r, 0, c);
  auto *v = new QTableWidgetItem(value);
  v->setFlags(Qt::ItemIsEnabled);
  v->setTextAlignment(align);
  if (highlight) {
    v->setBackground(t->palette().color(QPalette::Highlight));
    v->setForeground(t->palette().color(QPalette::HighlightedText));
  }
  t->setItem(r, 1, v);
  if (picture)
    FlexEdit::SetCellPicture(t, r, 1, picture);
}
