// The binding window of a rule or default.

#include "fBind.h"

#include "TypeCommands.h"

#include "FlexEdit.h"
#include "SqlQuote.h"
#include "Twips.h"
#include "bObjDmo2.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using mainMod::GetText;
using mainMod::gSQLServer;

namespace {

enum { fBindColName = 1, fBindColType = 2, fBindColBind = 3, fBindColFuture = 4 };

void fBindSetText(QTableWidget *g, int row, int column, const QString &text, bool grey = false) {
  auto *item = new QTableWidgetItem(text);
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  if (grey)
    item->setForeground(FlexEdit::InactiveBorderColor());
  g->setItem(row, column, item);
}

void fBindSetCheck(QTableWidget *g, int row, int column, bool on) {
  if (!g->item(row, column)) {
    auto *item = new QTableWidgetItem;
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    g->setItem(row, column, item);
  }
  FlexEdit::SetCellPicture(g, row, column, on ? FlexEdit::PicCheckTicked : FlexEdit::PicCheckEmpty, Qt::AlignCenter);
}

QTableWidget *fBindGrid(QWidget *parent, const QString &name) {
  auto *g = new QTableWidget(parent);
  g->setObjectName(name);
  g->setEditTriggers(QAbstractItemView::NoEditTriggers);
  g->setSelectionMode(QAbstractItemView::SingleSelection);
  g->setSelectionBehavior(QAbstractItemView::SelectRows);
  g->setTabKeyNavigation(false);
  g->verticalHeader()->hide();
  g->setItemDelegate(new FlexEdit::PictureDelegate(g));
  g->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  g->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  g->setWordWrap(false);
  g->verticalHeader()->setDefaultSectionSize(g->fontMetrics().height() + 8);
  return g;
}

// A column at least as wide as its header's text and `twips`.
void fBindHeaderWidth(QTableWidget *g, int column, int twips) {
  const QTableWidgetItem *h = g->horizontalHeaderItem(column);
  const int text = h ? g->horizontalHeader()->fontMetrics().horizontalAdvance(h->text()) + 16 : 0;
  g->setColumnWidth(column, qMax(Twips::ToPixels(twips), text));
}

} // namespace

fBind::fBind(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fBind"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  auto *lay = new QVBoxLayout(this);
  for (int i = 0; i < 2; ++i) {
    fra_[i] = new QGroupBox(this);
    fra_[i]->setObjectName(QStringLiteral("fra(%1)").arg(i));
    lay->addWidget(fra_[i], 1);
  }
  // Types.
  {
    auto *fl = new QVBoxLayout(fra_[0]);
    flex_[0] = fBindGrid(fra_[0], QStringLiteral("Flex(0)"));
    // The current cell, not the row, shows: it is the one Space ticks.
    flex_[0]->setSelectionBehavior(QAbstractItemView::SelectItems);
    fl->addWidget(flex_[0]);
    connect(flex_[0], &QTableWidget::cellDoubleClicked, this, [this](int, int) { toggleTypeCell(); });
  }
  // Columns.
  {
    auto *fl = new QGridLayout(fra_[1]);
    lbl_[0] = new QLabel(GetText(510), fra_[1]);
    cboTbl_ = new QComboBox(fra_[1]);
    cboTbl_->setObjectName(QStringLiteral("cboTbl"));
    cboTbl_->setEditable(false);
    auto *top = new QHBoxLayout;
    top->addWidget(lbl_[0]);
    top->addWidget(cboTbl_, 1);
    fl->addLayout(top, 0, 0, 1, 3);
    lbl_[1] = new QLabel(GetText(548), fra_[1]);
    lbl_[2] = new QLabel(GetText(549), fra_[1]);
    fl->addWidget(lbl_[1], 1, 0, 1, 1);
    fl->addWidget(lbl_[2], 1, 2);
    flex_[1] = fBindGrid(fra_[1], QStringLiteral("Flex(1)"));
    flex_[2] = fBindGrid(fra_[1], QStringLiteral("Flex(2)"));
    fl->addWidget(flex_[1], 2, 0, 1, 1);
    fl->addWidget(flex_[2], 2, 2);
    auto *mid = new QVBoxLayout;
    cmd_[3] = new QPushButton(GetText(404), fra_[1]);
    cmd_[4] = new QPushButton(GetText(405), fra_[1]);
    mid->addStretch(1);
    mid->addWidget(cmd_[3]);
    mid->addWidget(cmd_[4]);
    mid->addStretch(1);
    fl->addLayout(mid, 2, 1);
    fl->setColumnStretch(0, 1);
    fl->setColumnStretch(2, 1);
    fl->setRowStretch(2, 1);
    connect(cboTbl_, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int) {
      if (!suspend_)
        loadColumns();
    });
    connect(flex_[1], &QTableWidget::cellDoubleClicked, this, [this](int, int) { moveColumn(true); });
    connect(flex_[2], &QTableWidget::cellDoubleClicked, this, [this](int, int) { moveColumn(false); });
    connect(cmd_[3], &QPushButton::clicked, this, [this] { moveColumn(true); });
    connect(cmd_[4], &QPushButton::clicked, this, [this] { moveColumn(false); });
  }
  for (int i = 0; i < 3; ++i) {
    flex_[i]->installEventFilter(this);
    connect(flex_[i], &QTableWidget::currentCellChanged, this, [this, i](int, int, int, int) {
      if (!suspend_)
        markRow(flex_[i]);
    });
  }
  auto *buttons = new QHBoxLayout;
  cmd_[1] = new QPushButton(GetText(29), this);
  cmd_[0] = new QPushButton(GetText(997), this);
  buttons->addStretch(1);
  buttons->addWidget(cmd_[1]);
  buttons->addWidget(cmd_[0]);
  lay->addLayout(buttons);
  cmd_[2] = nullptr; // no third button here
  for (int i : {0, 1, 3, 4}) {
    cmd_[i]->setObjectName(QStringLiteral("cmd(%1)").arg(i));
    cmd_[i]->setAutoDefault(false);
  }
  cmd_[1]->setDefault(true);
  cmd_[1]->setEnabled(false);
  connect(cmd_[0], &QPushButton::clicked, this, &QDialog::reject);
  connect(cmd_[1], &QPushButton::clicked, this, [this] {
    if (!cmd_[1]->isEnabled())
      return;
    isUdt_ ? saveTypes() : saveColumns();
  });
  resize(Twips::ToPixels(7600), Twips::ToPixels(5200));
  mainMod::CenterForm(this);
}

QString fBind::bracketedObject() const { return bObjDmo2::QuoteName(object_).text(); }

void fBind::Stuff(const QString &sDbName, const QString &sObjectName, bool bIsUdt, bool bIs4Default) {
  db_ = sDbName;
  object_ = sObjectName;
  isUdt_ = bIsUdt;
  isDefault_ = bIs4Default;
  fra_[0]->setVisible(bIsUdt);
  fra_[1]->setVisible(!bIsUdt);
  const int caption = bIsUdt ? (bIs4Default ? 544 : 537) : (bIs4Default ? 547 : 536);
  setProperty("HelpContextID", bIsUdt ? 312 : 313);
  setWindowTitle(mainMod::ReplaceTokens(GetText(caption), {QStringLiteral("1%")}, {object_}));
  fra_[bIsUdt ? 0 : 1]->setTitle(QStringLiteral(" ") + GetText(bIs4Default ? 517 : 279) + QStringLiteral(":     ") + object_ +
                                 QStringLiteral(" "));
  mainMod::FitCaption(this);
  if (bIsUdt)
    loadTypes();
  else
    loadTables();
}

// Types ---------------------------------------------------------------------

void fBind::loadTypes() {
  mainMod::WaitCursor wait;
  suspend_ = true;
  items_.clear();
  try {
    auto db = gSQLServer->Databases().Item(db_);
    db->UserDefinedDatatypes().Refresh(true);
    for (const auto &t : db->UserDefinedDatatypes()) {
      BindingItem b;
      b.Name = tds::quoteOwnerName(t->Owner(), t->Name()).text();
      b.TypeText = t->BaseType();
      items_.append(b);
    }
    QList<SQLDMO::DBObject> bound;
    if (isDefault_) {
      if (auto d = bObjDmo2::GetDefault(gSQLServer.get(), db_, object_))
        bound = d->ListBoundDatatypes();
    } else if (auto r = bObjDmo2::GetRule(gSQLServer.get(), db_, object_)) {
      bound = r->ListBoundDatatypes();
    }
    for (const auto &o : bound) {
      const QString n = tds::quoteOwnerName(o.Owner, o.Name).text();
      for (auto &b : items_)
        if (b.Name.compare(n, Qt::CaseInsensitive) == 0)
          b.WasBound = b.IsBound = true;
    }
  } catch (const SQLDMO::Error &e) {
    mainMod::NormalCursor();
    schema::ShowTypeError(this, e.Number(), e.Description());
  }
  fillTypeGrid();
  suspend_ = false;
  markRow(flex_[0]);
}

void fBind::fillTypeGrid() {
  QTableWidget *g = flex_[0];
  const bool was = suspend_;
  suspend_ = true;
  g->clear();
  g->setColumnCount(5);
  g->setRowCount(int(items_.size()));
  g->setHorizontalHeaderLabels({QString(), GetText(200), GetText(167), GetText(545), GetText(546)});
  g->setColumnWidth(0, Twips::ToPixels(300));
  for (int c : {fBindColType, fBindColBind, fBindColFuture})
    fBindHeaderWidth(g, c, 1000);
  for (int r = 0; r < items_.size(); ++r) {
    auto *marker = new QTableWidgetItem;
    marker->setFlags(Qt::ItemIsEnabled);
    g->setItem(r, 0, marker);
    fBindSetText(g, r, fBindColName, items_[r].Name);
    fBindSetText(g, r, fBindColType, items_[r].TypeText);
    fBindSetCheck(g, r, fBindColBind, items_[r].IsBound);
    fBindSetCheck(g, r, fBindColFuture, items_[r].Flag);
  }
  mainMod::FixGridHeader(g);
  FlexEdit::FitColumn(g, fBindColName, 1600);
  if (g->rowCount() > 0) {
    g->setCurrentCell(0, fBindColName);
    g->scrollToTop();
  }
  suspend_ = was;
}

void fBind::toggleTypeCell() {
  QTableWidget *g = flex_[0];
  const int r = g->currentRow(), c = g->currentColumn();
  if (r < 0 || r >= items_.size() || (c != fBindColBind && c != fBindColFuture))
    return;
  BindingItem &b = items_[r];
  if (c == fBindColBind) {
    b.IsBound = !b.IsBound;
  } else {
    b.Flag = !b.Flag;
    if (b.Flag && !b.IsBound)
      b.IsBound = true;
  }
  fBindSetCheck(g, r, fBindColBind, b.IsBound);
  fBindSetCheck(g, r, fBindColFuture, b.Flag);
  cmd_[1]->setEnabled(true);
}

// The rule or default being bound is still there.
bool fBind::objectExists() const {
  return isDefault_ ? bool(bObjDmo2::GetDefault(gSQLServer.get(), db_, object_))
                    : bool(bObjDmo2::GetRule(gSQLServer.get(), db_, object_));
}

void fBind::saveTypes() {
  mainMod::WaitCursor wait;
  try {
    auto db = gSQLServer->Databases().Item(db_);
    if (!objectExists())
      return;
    for (auto &b : items_) {
      if (b.IsBound == b.WasBound)
        continue;
      // The procedures take the type's name alone.
      const tds::Sql type = tds::quoteLiteral(bObjDmo2::NamePart(b.Name));
      const tds::Sql future = b.Flag ? ", 'futureonly'"_sql : tds::Sql();
      tds::Sql sql;
      if (b.IsBound)
        sql = (isDefault_ ? "EXEC sp_bindefault "_sql : "EXEC sp_bindrule "_sql) + tds::quoteLiteral(bracketedObject()) +
              ", "_sql + type + future;
      else
        sql = (isDefault_ ? "EXEC sp_unbindefault "_sql : "EXEC sp_unbindrule "_sql) + type + future;
      db->ExecuteImmediate(sql);
      b.WasBound = b.IsBound;
    }
    cmd_[1]->setEnabled(false);
  } catch (const SQLDMO::Error &e) {
    mainMod::NormalCursor();
    schema::ShowTypeError(this, e.Number(), e.Description());
  }
}

// Columns -------------------------------------------------------------------

void fBind::loadTables() {
  {
    mainMod::WaitCursor wait;
    suspend_ = true;
    cboTbl_->clear();
    try {
      auto db = gSQLServer->Databases().Item(db_);
      db->Tables().Refresh(true);
      for (const auto &t : db->Tables())
        cboTbl_->addItem(tds::quoteOwnerName(t->Owner(), t->Name()).text());
    } catch (const SQLDMO::Error &e) {
      mainMod::NormalCursor();
      schema::ShowTypeError(this, e.Number(), e.Description());
    }
    suspend_ = false;
  }
  if (cboTbl_->count() > 0) {
    if (cboTbl_->currentIndex() == 0)
      loadColumns();
    else
      cboTbl_->setCurrentIndex(0);
  } else {
    fillColumnGrids();
  }
}

void fBind::loadColumns() {
  mainMod::WaitCursor wait;
  items_.clear();
  try {
    const QString table = cboTbl_->currentText();
    if (auto t = bObjDmo2::GetTable(gSQLServer.get(), db_, table)) {
      for (const auto &c : t->Columns()) {
        BindingItem b;
        b.Name = c->Name();
        b.TypeText = c->Datatype();
        const QString phys = c->PhysicalDatatype();
        b.Flag = phys.compare(QLatin1String("timestamp"), Qt::CaseInsensitive) == 0 ||
                 phys.compare(QLatin1String("rowversion"), Qt::CaseInsensitive) == 0 || c->Identity();
        items_.append(b);
      }
      SQLDMO::ColumnList bound;
      if (isDefault_) {
        if (auto d = bObjDmo2::GetDefault(gSQLServer.get(), db_, object_))
          bound = d->ListBoundColumns();
      } else if (auto r = bObjDmo2::GetRule(gSQLServer.get(), db_, object_)) {
        bound = r->ListBoundColumns();
      }
      for (const auto &c : bound) {
        const SQLDMO::DBObject parent = c->Parent();
        if (parent.Name.compare(t->Name(), Qt::CaseInsensitive) != 0 ||
            parent.Owner.compare(t->Owner(), Qt::CaseInsensitive) != 0)
          continue;
        for (auto &b : items_)
          if (b.Name.compare(c->Name(), Qt::CaseInsensitive) == 0)
            b.WasBound = b.IsBound = true;
      }
    }
  } catch (const SQLDMO::Error &e) {
    mainMod::NormalCursor();
    schema::ShowTypeError(this, e.Number(), e.Description());
  }
  fillColumnGrids();
  cmd_[1]->setEnabled(false);
}

void fBind::fillColumnGrid(QTableWidget *g, bool bound) {
  g->clear();
  g->setColumnCount(3);
  g->setRowCount(0);
  g->setHorizontalHeaderLabels({QString(), GetText(200), GetText(167)});
  g->setColumnWidth(0, Twips::ToPixels(300));
  fBindHeaderWidth(g, 2, 1000);
  for (const auto &b : items_) {
    if (b.IsBound != bound)
      continue;
    const int r = g->rowCount();
    g->insertRow(r);
    auto *marker = new QTableWidgetItem;
    marker->setFlags(Qt::ItemIsEnabled);
    g->setItem(r, 0, marker);
    fBindSetText(g, r, 1, b.Name, b.Flag);
    fBindSetText(g, r, 2, b.TypeText, b.Flag);
  }
  mainMod::FixGridHeader(g);
  FlexEdit::FitColumn(g, 1, 1000);
}

void fBind::fillColumnGrids() {
  suspend_ = true;
  const int keep[2] = {flex_[1]->currentRow(), flex_[2]->currentRow()};
  fillColumnGrid(flex_[1], false);
  fillColumnGrid(flex_[2], true);
  for (int i = 0; i < 2; ++i) {
    QTableWidget *g = flex_[i + 1];
    if (g->rowCount() > 0)
      g->setCurrentCell(qBound(0, keep[i], g->rowCount() - 1), 1);
  }
  suspend_ = false;
  markRow(flex_[1]);
  markRow(flex_[2]);
  setMoveButtons();
}

void fBind::setMoveButtons() {
  cmd_[3]->setEnabled(flex_[1]->rowCount() > 0);
  cmd_[4]->setEnabled(flex_[2]->rowCount() > 0);
}

void fBind::moveColumn(bool toBound) {
  QTableWidget *src = flex_[toBound ? 1 : 2];
  const int r = src->currentRow();
  if (r < 0 || !src->item(r, 1))
    return;
  const QString name = src->item(r, 1)->text();
  BindingItem *item = nullptr;
  for (auto &b : items_)
    if (b.Name.compare(name, Qt::CaseInsensitive) == 0)
      item = &b;
  if (!item)
    return;
  if (toBound && item->Flag) {
    mainMod::Beep();
    return;
  }
  mainMod::WaitCursor wait;
  item->IsBound = !item->IsBound;
  // The source's current row moves one up after its row leaves.
  fillColumnGrids();
  if (r > 0 && src->rowCount() > 0)
    src->setCurrentCell(qMin(r - 1, src->rowCount() - 1), 1);
  cmd_[1]->setEnabled(true);
}

void fBind::saveColumns() {
  mainMod::WaitCursor wait;
  try {
    auto db = gSQLServer->Databases().Item(db_);
    if (!objectExists())
      return;
    const QString table = cboTbl_->currentText();
    for (auto &b : items_) {
      if (b.IsBound == b.WasBound)
        continue;
      const tds::Sql column = tds::quoteLiteral(table + QLatin1Char('.') + tds::quoteName(b.Name).text());
      tds::Sql sql;
      if (b.IsBound)
        sql = (isDefault_ ? "EXEC sp_bindefault "_sql : "EXEC sp_bindrule "_sql) + tds::quoteLiteral(bracketedObject()) +
              ", "_sql + column;
      else
        sql = (isDefault_ ? "EXEC sp_unbindefault "_sql : "EXEC sp_unbindrule "_sql) + column;
      db->ExecuteImmediate(sql);
      b.WasBound = b.IsBound;
    }
    cmd_[1]->setEnabled(false);
  } catch (const SQLDMO::Error &e) {
    mainMod::NormalCursor();
    schema::ShowTypeError(this, e.Number(), e.Description());
  }
}

// Both ----------------------------------------------------------------------

void fBind::markRow(QTableWidget *g) {
  for (int r = 0; r < g->rowCount(); ++r)
    if (QTableWidgetItem *m = g->item(r, 0); m && m->data(FlexEdit::PictureRole).toInt() != 0)
      m->setData(FlexEdit::PictureRole, 0);
  const int r = g->currentRow();
  if (r >= 0 && g->item(r, 0))
    FlexEdit::SetCellPicture(g, r, 0, FlexEdit::PicRowMarker, Qt::AlignCenter);
}

// The name columns take the free width once the grids have their size.
void fBind::fitColumns() {
  FlexEdit::FitColumn(flex_[0], fBindColName, 1600);
  FlexEdit::FitColumn(flex_[1], 1, 1000);
  FlexEdit::FitColumn(flex_[2], 1, 1000);
}

void fBind::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  fitColumns();
}

void fBind::resizeEvent(QResizeEvent *event) {
  QDialog::resizeEvent(event);
  fitColumns();
}

bool fBind::eventFilter(QObject *obj, QEvent *event) {
  if (event->type() == QEvent::KeyPress) {
    auto *ke = static_cast<QKeyEvent *>(event);
    const int key = ke->key();
    if (obj == flex_[0]) {
      if (key == Qt::Key_F2 || key == Qt::Key_Space) {
        toggleTypeCell();
        return true;
      }
    } else if (obj == flex_[1] || obj == flex_[2]) {
      // A typed key moves the row across; the keys that move within the list, Enter and Esc keep their work.
      if (key == Qt::Key_F2 || (!ke->text().isEmpty() && ke->text().at(0).isPrint())) {
        moveColumn(obj == flex_[1]);
        return true;
      }
    }
  }
  return QDialog::eventFilter(obj, event);
}
