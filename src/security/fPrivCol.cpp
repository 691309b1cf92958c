#include "fPrivCol.h"

#include "FlexEdit.h"
#include "SecurityUtil.h"
#include "SqlQuote.h"
#include "Twips.h"
#include "bObjDmo2.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using mainMod::GetText;
using mainMod::gSQLServer;

namespace {
int picture(qint32 v) {
  return v == 2 ? FlexEdit::PicCross : v == 1 ? FlexEdit::PicCheckTicked : FlexEdit::PicCheckEmpty;
}
} // namespace

fPrivCol::fPrivCol(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fPrivCol"));
  setWindowTitle(GetText(530));
  auto *lay = new QVBoxLayout(this);
  auto *top = new QGridLayout;
  const int labels[2] = {532, 533};
  for (int i = 0; i < 2; ++i) {
    auto *l = new QLabel(GetText(labels[i]), this);
    l->setObjectName(QStringLiteral("Label1(%1)").arg(i));
    txt_[i] = new QLineEdit(this);
    txt_[i]->setObjectName(QStringLiteral("txt(%1)").arg(i));
    txt_[i]->setReadOnly(true);
    txt_[i]->setStyleSheet(QStringLiteral("QLineEdit { background: palette(button); }"));
    top->addWidget(l, i, 0);
    top->addWidget(txt_[i], i, 1);
  }
  lay->addLayout(top);
  chk_ = new QCheckBox(GetText(531), this);
  chk_->setObjectName(QStringLiteral("chk"));
  connect(chk_, &QCheckBox::clicked, this, [this] { fill(); });
  lay->addWidget(chk_);
  grid_ = new QTableWidget(this);
  grid_->setObjectName(QStringLiteral("Flex"));
  security::PrepareGrid(grid_);
  grid_->installEventFilter(this);
  security::KeepFitted(grid_, [this] { FlexEdit::FitColumn(grid_, 1, 1500); });
  // Space, F2 and a double click step the cell through none, grant and
  // deny; a single click ticks and unticks it.
  security::OnCellClick(grid_, [this](int r, int c) { StepCell(r, c, true); });
  connect(grid_, &QTableWidget::currentCellChanged, this, [this](int row, int, int previous, int) {
    if (loading_)
      return;
    if (previous >= 0 && previous < grid_->rowCount())
      FlexEdit::SetCellPicture(grid_, previous, 0, 0);
    FlexEdit::SetCellPicture(grid_, row, 0, FlexEdit::PicRowMarker);
  });
  lay->addWidget(grid_, 1);
  auto *buttons = new QHBoxLayout;
  cmd_[0] = new QPushButton(GetText(997), this);
  cmd_[1] = new QPushButton(GetText(29), this);
  for (int i = 0; i < 2; ++i) {
    cmd_[i]->setObjectName(QStringLiteral("cmd(%1)").arg(i));
    cmd_[i]->setAutoDefault(false);
  }
  cmd_[1]->setEnabled(false);
  buttons->addStretch(1);
  buttons->addWidget(cmd_[1]);
  buttons->addWidget(cmd_[0]);
  lay->addLayout(buttons);
  connect(cmd_[0], &QPushButton::clicked, this, &fPrivCol::closeClicked);
  connect(cmd_[1], &QPushButton::clicked, this, &fPrivCol::Save);
  setFixedSize(Twips::ToPixels(6600), Twips::ToPixels(6000));
}

void fPrivCol::Stuff(std::shared_ptr<SQLDMO::Database> oDb, const QString &sObjName, bool bIsView, const QString &sUserName) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  db_ = std::move(oDb);
  isView_ = bIsView;
  const int dot = sObjName.indexOf(QLatin1Char('.'));
  objName_ = dot < 0 ? sObjName : sObjName.mid(dot + 1);
  columns_.clear();
  changed_ = false;
  txt_[0]->setText(sUserName);
  try {
    db_->Tables().Refresh(true);
    db_->Views().Refresh(true);
    QStringList names;
    if (bIsView) {
      auto v = bObjDmo2::GetView(gSQLServer.get(), db_->Name(), sObjName);
      if (!v)
        throw SQLDMO::Error(SQLDMO::kErrNotFound, GetText(982));
      owner_ = v->Owner();
      for (const auto &c : v->ListColumns())
        names << c->Name();
    } else {
      auto t = bObjDmo2::GetTable(gSQLServer.get(), db_->Name(), sObjName);
      if (!t)
        throw SQLDMO::Error(SQLDMO::kErrNotFound, GetText(982));
      owner_ = t->Owner();
      for (const auto &c : t->Columns())
        names << c->Name();
    }
    txt_[1]->setText(owner_ + QLatin1Char('.') + objName_);
    for (const QString &n : names) {
      ColumnPermission c;
      c.name = n;
      columns_.append(c);
    }
    const QString key = owner_ + QLatin1Char('.') + objName_;
    for (const SQLDMO::Permission &p : db_->ListObjectPermissions(63)) {
      if ((p.ObjectOwner + QLatin1Char('.') + p.ObjectName).compare(key, Qt::CaseInsensitive) != 0 ||
          p.Grantee.compare(sUserName, Qt::CaseInsensitive) != 0)
        continue;
      const qint32 v = p.Granted ? 1 : 2;
      for (const QString &col : p.ListPrivilegeColumns())
        for (ColumnPermission &c : columns_)
          if (c.name.compare(col, Qt::CaseInsensitive) == 0) {
            if (p.PrivilegeType & 1)
              c.loadSelect = v;
            if (p.PrivilegeType & 4)
              c.loadUpdate = v;
          }
    }
  } catch (const SQLDMO::Error &e) {
    QApplication::restoreOverrideCursor();
    security::ShowErrorLine(this, e.Number(), e.Description());
    QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  for (ColumnPermission &c : columns_) {
    c.curSelect = c.loadSelect;
    c.curUpdate = c.loadUpdate;
  }
  fill();
  QApplication::restoreOverrideCursor();
}

void fPrivCol::fill() {
  loading_ = true;
  grid_->clear();
  grid_->setRowCount(0);
  grid_->setColumnCount(4);
  grid_->setHorizontalHeaderLabels({QString(), GetText(160), QStringLiteral("SELECT"), QStringLiteral("UPDATE")});
  grid_->horizontalHeaderItem(1)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  grid_->setColumnWidth(0, Twips::ToPixels(300));
  grid_->setColumnWidth(1, Twips::ToPixels(500));
  for (ColumnPermission &c : columns_) {
    c.row = 0;
    if (chk_->isChecked() && c.curSelect == 0 && c.curUpdate == 0)
      continue;
    const int g = grid_->rowCount();
    grid_->insertRow(g);
    grid_->setItem(g, 1, new QTableWidgetItem(c.name));
    FlexEdit::SetCellPicture(grid_, g, 2, picture(c.curSelect));
    FlexEdit::SetCellPicture(grid_, g, 3, picture(c.curUpdate));
    c.row = g + 1;
  }
  mainMod::FixGridHeader(grid_);
  FlexEdit::FitColumn(grid_, 1, 1500);
  if (grid_->rowCount() > 0) {
    grid_->setCurrentCell(0, 1);
    grid_->scrollToTop();
    FlexEdit::SetCellPicture(grid_, 0, 0, FlexEdit::PicRowMarker);
  }
  loading_ = false;
}

void fPrivCol::StepCell(int gridRow, int column, bool click) {
  if (gridRow < 0 || (column != 2 && column != 3) || FlexEdit::IsCellLocked(grid_, gridRow, column))
    return;
  for (ColumnPermission &c : columns_) {
    if (c.row != gridRow + 1)
      continue;
    qint32 &v = column == 2 ? c.curSelect : c.curUpdate;
    v = click ? security::ClickedPermission(v) : v + 1 > 2 ? 0 : v + 1;
    c.changed = true;
    changed_ = true;
    cmd_[1]->setEnabled(true);
    FlexEdit::SetCellPicture(grid_, gridRow, column, picture(v));
    grid_->viewport()->update();
    return;
  }
}

bool fPrivCol::eventFilter(QObject *obj, QEvent *event) {
  if (obj == grid_ && security::IsStepKey(event)) {
    StepCell(grid_->currentRow(), grid_->currentColumn());
    return true;
  }
  return QDialog::eventFilter(obj, event);
}

void fPrivCol::Save() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QString errors;
  bool any = false;
  const tds::Sql object = tds::quoteName(owner_) + "."_sql + tds::quoteName(objName_);
  const tds::Sql user = tds::quoteName(txt_[0]->text());
  for (const ColumnPermission &c : columns_) {
    if (!c.changed)
      continue;
    any = true;
    for (int k = 0; k < 2; ++k) {
      const qint32 cur = k == 0 ? c.curSelect : c.curUpdate;
      const qint32 was = k == 0 ? c.loadSelect : c.loadUpdate;
      if (cur == was)
        continue;
      const tds::Sql word = k == 0 ? "SELECT"_sql : "UPDATE"_sql;
      const tds::Sql on = word + " ON "_sql + object + " ("_sql + tds::quoteName(c.name) + ")"_sql;
      tds::Sql sql;
      if (cur == 1)
        sql = "GRANT "_sql + on + " TO "_sql + user;
      else if (cur == 2)
        sql = "DENY "_sql + on + " TO "_sql + user + " CASCADE"_sql;
      else
        sql = "REVOKE "_sql + on + " TO "_sql + user + " CASCADE"_sql;
      try {
        QString messages;
        db_->ExecuteWithResultsAndMessages(sql, messages, int(sql.size()));
      } catch (const SQLDMO::Error &e) {
        if (!errors.isEmpty())
          errors += QStringLiteral("\r\n") + QString(30, QLatin1Char('-')) + QStringLiteral("\r\n");
        if (k == 0)
          errors += GetText(534) + QStringLiteral("\r\n");
        errors += sql.text() + QStringLiteral("\r\n") + GetText(1986) + QStringLiteral(": ") + QString::number(e.Number()) +
                  QStringLiteral(" - ") + e.Description();
      }
    }
  }
  QApplication::restoreOverrideCursor();
  if (!errors.isEmpty()) {
    mainMod::Beep();
    security::ShowTextWindow(this, GetText(54), errors, 0, true);
  }
  if (any) {
    saved_ = true;
    changed_ = false;
    Stuff(db_, owner_ + QLatin1Char('.') + objName_, isView_, txt_[0]->text());
  }
  cmd_[1]->setEnabled(false);
}

void fPrivCol::closeClicked() {
  if (changed_ && !security::ConfirmDiscard(this))
    return;
  hide();
  setResult(QDialog::Rejected);
  QDialog::reject();
}

void fPrivCol::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    event->accept();
    closeClicked();
    return;
  }
  QDialog::keyPressEvent(event);
}

void fPrivCol::reject() { QDialog::reject(); }
