// The index and key manager: its controls, the loading of tabs and items, the
// grids and their editors. The statements, the buttons' work on the server and
// the switches are in fIndexRun.cpp.

#include "fIndex.h"

#include "CellEditor.h"
#include "FlexEdit.h"
#include "SqlQuote.h"
#include "Twips.h"
#include "bMask.h"
#include "bObjDmo.h"
#include "bObjDmo2.h"
#include "fPwd.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>
#include <QTableWidget>
#include <QVBoxLayout>

using mainMod::GetText;
using mainMod::gSQLServer;

namespace {

// Shows the indexes, check constraints and foreign keys of one table on three tabs and collects
// the input for a new one. DataNames() reads the table and selects the first tab; tabChanged()
// calls loadItem() with no name, which rebuilds the item list and then loads its first entry. The
// loaders put an item into the slot lists and property rows, and the fill methods copy these to
// the two grids. newClicked() starts blank slots and rows instead, which the column list and
// editor_ then change. While filling_ or fillingLists_ is set, handlers ignore changes made by the
// code itself.
constexpr int fIndexHelp = 203;
// Index property rows.
enum fIndexRowId {
  // These values index indexRows_, so their order must be that of the rows table in the
  // constructor. The last one is the row count and sizes that table: a row added in one place has
  // to be added in the other.
  fIndexRowPrimaryKey = 0, fIndexRowClustered, fIndexRowUnique, fIndexRowConstraint, fIndexRowNoRecompute,
  fIndexRowDriKey, fIndexRowIgnoreDup, fIndexRowFillFactor, fIndexRowPadIndex, fIndexRowSpaceUsed,
  fIndexRowFileGroup, fIndexRowDefault, fIndexIndexRowCount
};

// The flags leave out ItemIsEditable, so a cell cannot be typed into; changes come through the
// controls laid over it. The grid owns the new item and deletes the one it replaces.
void fIndexSetItem(QTableWidget *grid, int row, int column, const QString &text) {
  auto *item = new QTableWidgetItem(text);
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  grid->setItem(row, column, item);
}

} // namespace

namespace schema {

// Blocks until the window is closed. For dbo.Orders in Sales the title ends with 'dbo.Orders' -
// Database 'Sales', and it is complete before FitCaption() sees it.
void OpenIndexWindow(QWidget *owner, const QString &database, const QString &ownerDotName) {
  fIndex w(owner);
  w.DataNames(database, ownerDotName);
  w.setWindowTitle(w.windowTitle() + GetText(247) + QStringLiteral("  '") + ownerDotName + QStringLiteral("' - Database '") +
                   database + QStringLiteral("'"));
  mainMod::FitCaption(&w);
  w.exec();
}

} // namespace schema

// Gives the form [owner].[name]. The table lists show it, and loadRelationItem() compares it with
// the name a key gives for its referenced table, so both uses depend on this exact form.
QString fIndex::TableEntry::text() const {
  return tds::quoteOwnerName(owner, name).text();
}

fIndex::fIndex(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fIndex"));
  setProperty("HelpContextID", fIndexHelp);
  // A positive code is a set of bits looked for in the type of an index. The codes -1, -2 and -3
  // are no bits: loadIndexItem() reads fill factor, space used and file group for them from
  // properties of their own.
  const struct {
    const char *caption;
    int text;
    CellEditKind kind;
    qint16 max;
    RowEditType type;
    qint32 code;
  } rows[fIndexIndexRowCount] = {
      {"PrimaryKey", 0, CellEditKind::Check, 0, RowEditType::InPlace, 2048},
      {"Clustered", 0, CellEditKind::Check, 0, RowEditType::InPlace, 16},
      {"Unique", 0, CellEditKind::Check, 0, RowEditType::InPlace, 2},
      {nullptr, 287, CellEditKind::Check, 0, RowEditType::InPlace, 4096},
      {nullptr, 288, CellEditKind::Check, 0, RowEditType::InPlace, 16777216},
      {nullptr, 289, CellEditKind::Check, 0, RowEditType::InPlace, 6144},
      {"IgnoreDupKey", 0, CellEditKind::Check, 0, RowEditType::InPlace, 1},
      {"Fill Factor", 0, CellEditKind::Integer, 3, RowEditType::InPlace, -1},
      {"PadIndex", 0, CellEditKind::Check, 0, RowEditType::InPlace, 256},
      {"Space Used Kb", 0, CellEditKind::Integer, -1, RowEditType::InPlace, -2},
      {nullptr, 1220, CellEditKind::Text, -1, RowEditType::List, -3},
      {"Default", 0, CellEditKind::Check, -1, RowEditType::InPlace, 0},
  };
  for (const auto &r : rows) {
    IndexRow ir;
    // A row has either a fixed caption or a text number, with nullptr marking the second case.
    ir.row.Caption = r.caption ? QString::fromLatin1(r.caption) : GetText(r.text);
    ir.row.EditKind = static_cast<qint32>(r.kind);
    ir.row.MaxLength = r.max;
    ir.row.Value = r.kind == CellEditKind::Check ? QVariant(false) : QVariant(0);
    ir.editType = r.type;
    ir.code = r.code;
    indexRows_.push_back(ir);
  }
  // The captions of these two rows depend on the tab and are set later, by loadItem(), the loaders
  // and newClicked().
  for (PropertyRow &r : switchRows_) {
    r.EditKind = static_cast<qint32>(CellEditKind::Check);
    r.Value = false;
  }
  // The property rows are ready by now, because the editor callbacks made in here index into them.
  buildControls();
  setWindowTitle(GetText(280));
  resize(Twips::ToPixels(7800), Twips::ToPixels(8400));
  // The opening size is also the smallest: the window can grow but not shrink below it.
  setMinimumSize(size());
  mainMod::CenterForm(this);
}

fIndex::~fIndex() = default;

QLineEdit *fIndex::tFlex() const { return editor_->TextBox(); }
QComboBox *fIndex::cboProperty() const { return editor_->ListBox(); }

// Counts from 1, while the tab bar counts from 0; code that selects a tab has to subtract 1, as
// DataNames() does.
int fIndex::CurrentTab() const { return tStrip_->currentIndex() + 1; }

void fIndex::buildControls() {
  auto *lay = new QVBoxLayout(this);
  tStrip_ = new QTabBar(this);
  tStrip_->setObjectName(QStringLiteral("tStrip"));
  tStrip_->setExpanding(false);
  tStrip_->setDrawBase(true);
  for (int t : {281, 282, 283})
    tStrip_->addTab(GetText(t));
  lay->addWidget(tStrip_);

  fra_ = new QFrame(this);
  fra_->setObjectName(QStringLiteral("fra"));
  fra_->setFrameShape(QFrame::StyledPanel);
  auto *fl = new QGridLayout(fra_);
  lbl_[0] = new QLabel(GetText(115), fra_);
  cIndex_ = new QComboBox(fra_);
  cIndex_->setObjectName(QStringLiteral("cIndex"));
  cIndex_->setEditable(false);
  cIndex_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  lblNewI_ = new QLabel(fra_);
  lblNewI_->setObjectName(QStringLiteral("lblNewI"));
  lblNewI_->setFrameShape(QFrame::Box);
  lblNewI_->setAutoFillBackground(true);
  {
    QPalette p = lblNewI_->palette();
    p.setColor(QPalette::Window, p.color(QPalette::Highlight));
    p.setColor(QPalette::WindowText, p.color(QPalette::HighlightedText));
    lblNewI_->setPalette(p);
  }
  lblNewI_->hide();
  fl->addWidget(lbl_[0], 0, 0);
  fl->addWidget(cIndex_, 0, 1, 1, 2);
  // The label lies in the same cell as the item list and covers it with the name of a new item
  // until loadItem() hides it.
  fl->addWidget(lblNewI_, 0, 1, 1, 2);
  lbl_[1] = new QLabel(fra_);
  lbl_[2] = new QLabel(GetText(277), fra_);
  for (int i = 0; i < 3; ++i)
    lbl_[i]->setObjectName(QStringLiteral("lbl(%1)").arg(i));
  fl->addWidget(lbl_[1], 1, 0, 1, 2);
  fl->addWidget(lbl_[2], 1, 2);
  for (int i = 0; i < 2; ++i) {
    cboTB_[i] = new QComboBox(fra_);
    cboTB_[i]->setObjectName(QStringLiteral("cboTB(%1)").arg(i));
    cboTB_[i]->setEditable(false);
    cboTB_[i]->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // activated is sent for a choice by the user, not for setCurrentIndex(), so the fill methods
    // can select a table without starting a reload. The item list below relies on the same
    // difference.
    connect(cboTB_[i], qOverload<int>(&QComboBox::activated), this, [this, i](int) { tableListClicked(i); });
  }
  fl->addWidget(cboTB_[0], 2, 0, 1, 2);
  fl->addWidget(cboTB_[1], 2, 2);
  tCheck_ = new QPlainTextEdit(fra_);
  tCheck_->setObjectName(QStringLiteral("tCheck"));
  tCheck_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  tCheck_->setReadOnly(true);
  fl->addWidget(tCheck_, 3, 0, 1, 3);
  fl->setColumnStretch(1, 1);
  fl->setColumnStretch(2, 1);
  fl->setRowStretch(3, 1);
  lay->addWidget(fra_);

  for (int i = 0; i < 2; ++i) {
    flex_[i] = new QTableWidget(this);
    flex_[i]->setObjectName(QStringLiteral("Flex(%1)").arg(i));
    flex_[i]->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    flex_[i]->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    lay->addWidget(flex_[i]);
  }
  // Flex(0): the columns of the item.
  QTableWidget *g0 = flex_[0];
  g0->setEditTriggers(QAbstractItemView::NoEditTriggers);
  g0->setSelectionMode(QAbstractItemView::SingleSelection);
  g0->setTabKeyNavigation(false);
  g0->verticalHeader()->hide();
  g0->setItemDelegate(new FlexEdit::PictureDelegate(g0));
  g0->installEventFilter(this);
  g0->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  connect(g0, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
    if (row >= 0)
      openColumnList();
  });
  // Moving to another cell stores the open choice. A rebuild of the grid moves the current cell
  // too, and filling_ keeps that from storing anything.
  connect(g0, &QTableWidget::currentCellChanged, this, [this](int, int, int, int) {
    if (!filling_ && cboCol_->isVisible())
      commitColumnList();
  });
  // The list is placed by pixel position over its cell, so scrolling closes it, and the choice is
  // dropped.
  for (QScrollBar *bar : {g0->verticalScrollBar(), g0->horizontalScrollBar()})
    connect(bar, &QScrollBar::valueChanged, this, [this](int) { hideColumnList(); });

  // Being a child of the viewport, the list can take the rectangle from visualRect() as it is.
  cboCol_ = new QComboBox(g0->viewport());
  cboCol_->setObjectName(QStringLiteral("cbo"));
  cboCol_->setEditable(false);
  cboCol_->hide();
  cboCol_->installEventFilter(this);
  // Rows as high as the list that covers a cell.
  g0->verticalHeader()->setMinimumSectionSize(cboCol_->sizeHint().height());
  g0->verticalHeader()->setDefaultSectionSize(cboCol_->sizeHint().height());

  // Flex(1): the properties, edited in place.
  CellEditor::Options opts;
  opts.refusedChars = QStringLiteral("<@[]|");
  // Scrolling hides an open editor without storing.
  opts.commitOnScroll = false;
  editor_ = new CellEditor(this, opts);
  editor_->TextBox()->setObjectName(QStringLiteral("tFlex"));
  editor_->AddGrid(flex_[1]);
  // With no item loaded or started the indexes tab has no property rows at all; the other two tabs
  // keep their two switches.
  editor_->RowCount = [this](int) {
    if (CurrentTab() == TabIndexes)
      return itemShown_ || newItem_ ? int(fIndexIndexRowCount) : 0;
    return 2;
  };
  // Returns a reference, so an edit goes straight into indexRows_ or switchRows_ and no copying
  // back is needed.
  editor_->RowAt = [this](int, int record) -> PropertyRow & {
    if (CurrentTab() == TabIndexes)
      return indexRows_[size_t(record)].row;
    return switchRows_[record];
  };
  editor_->EditTypeAt = [this](int, int record) {
    return CurrentTab() == TabIndexes ? indexRows_[size_t(record)].editType : RowEditType::InPlace;
  };
  // Properties of an existing index can be looked at but not changed; a new one opens them, except
  // for the rows applyFlagRules() has locked.
  editor_->LockedAt = [this](int, int record) {
    if (CurrentTab() == TabIndexes)
      return !newItem_ || readOnly_ || indexRows_[size_t(record)].locked;
    // Existing checks and relations switch on the server; the list alone shows nothing to switch.
    return readOnly_ || (!newItem_ && !itemShown_);
  };
  // A file group whose name cannot be read is left out, and the others are still offered.
  editor_->ListItemsAt = [this](int, int) {
    CellEditor::ListItems items;
    try {
      if (auto d = database())
        for (const auto &g : d->FileGroups()) {
          try {
            items.append({g->Name(), 0});
          } catch (const SQLDMO::Error &) {
          }
        }
    } catch (const SQLDMO::Error &) {
    }
    return items;
  };
  editor_->Validate = [this](int, int record, QString &text) {
    if (CurrentTab() != TabIndexes || record != fIndexRowFillFactor)
      return false;
    return bMask::TextToLong(text) <= 100;
  };
  // Runs after a value has changed. On the indexes tab one flag can clear or lock others, so the
  // rules are applied again. The switches of a new check or key just stay in switchRows_, while
  // those of an existing one go to the server at once.
  editor_->Dependencies = [this](int, int record) {
    if (filling_)
      return;
    if (CurrentTab() == TabIndexes) {
      applyFlagRules();
      return;
    }
    if (!newItem_ && (record == 0 || record == 1)) {
      // The toggle already happened on screen: the server decides whether it stays.
      const bool on = switchRows_[record].Value.toBool();
      // When the server refuses, the old value is put back and the row drawn again, so the grid
      // keeps showing what is stored.
      if (!setConstraintSwitch(record, on)) {
        switchRows_[record].Value = !on;
        editor_->RefreshRow(0, record);
      }
      // The switch was already sent or taken back, so there is nothing left to save.
      editor_->SetDirty(false);
    }
  };
  // A fill factor over 100 becomes 100 while it is typed.
  connect(editor_->TextBox(), &QLineEdit::textChanged, this, [this](const QString &text) {
    QLineEdit *box = editor_->TextBox();
    if (!box->isVisible() || CurrentTab() != TabIndexes || flex_[1]->currentRow() != fIndexRowFillFactor)
      return;
    if (bMask::TextToLong(text) > 100) {
      // Without the blocker setText() would call this handler again. Typing 250 leaves 100, with
      // the cursor behind the last digit.
      const QSignalBlocker block(box);
      box->setText(QStringLiteral("100"));
      box->setCursorPosition(3);
    }
  });

  auto *buttons = new QHBoxLayout;
  const int texts[5] = {997, 29, 103, 8, 309};
  for (int i = 0; i < 5; ++i) {
    cmd_[i] = new QPushButton(GetText(texts[i]), this);
    cmd_[i]->setObjectName(QStringLiteral("cmd(%1)").arg(i));
    cmd_[i]->setAutoDefault(false);
    cmd_[i]->setMinimumWidth(Twips::ToPixels(1200));
    buttons->addWidget(cmd_[i]);
  }
  buttons->addStretch(1);
  lay->addLayout(buttons);
  connect(cmd_[0], &QPushButton::clicked, this, &fIndex::closeClicked);
  connect(cmd_[1], &QPushButton::clicked, this, &fIndex::saveClicked);
  connect(cmd_[2], &QPushButton::clicked, this, &fIndex::newClicked);
  connect(cmd_[3], &QPushButton::clicked, this, &fIndex::dropClicked);
  connect(cmd_[4], &QPushButton::clicked, this, &fIndex::modifyClicked);
  connect(cIndex_, qOverload<int>(&QComboBox::activated), this, [this](int) { loadItem(cIndex_->currentText()); });
  connect(tStrip_, &QTabBar::currentChanged, this, &fIndex::tabChanged);
  // Both buttons belong to a new item; setButtonsForState() shows them when one is started.
  cmd_[1]->hide();
  cmd_[4]->hide();
}

// Gives null without a connection. Callers also have to expect SQLDMO::Error from the lookup.
std::shared_ptr<SQLDMO::Database> fIndex::database() const {
  if (!gSQLServer)
    return nullptr;
  return gSQLServer->Databases().Item(db_);
}

std::shared_ptr<SQLDMO::Table> fIndex::fetchTable(const QString &owner, const QString &name) const {
  if (!gSQLServer)
    return nullptr;
  return bObjDmo2::GetTable(gSQLServer.get(), db_, owner + QLatin1Char('.') + name, false);
}

// The old object is dropped before the fetch, so a fetch that throws leaves tbl_ null and not an
// outdated table.
void fIndex::refetchTable() {
  tbl_.reset();
  tbl_ = fetchTable(owner_, table_);
}

// The name is split at its first dot: dbo.a.b gives owner dbo and table a.b, and a name with no
// dot gets owner dbo. Once the table is read, its own spelling replaces both parts.
void fIndex::DataNames(const QString &sDb, const QString &sTb) {
  mainMod::WaitCursor wait;
  db_ = sDb;
  const int dot = sTb.indexOf(QLatin1Char('.'));
  owner_ = dot < 0 ? QStringLiteral("dbo") : sTb.left(dot);
  table_ = dot < 0 ? sTb : sTb.mid(dot + 1);
  readOnly_ = !bObjDmo::IsDatabaseWritable(db_);
  columns_.clear();
  userTables_.clear();
  try {
    tbl_ = fetchTable(owner_, table_);
    if (tbl_) {
      owner_ = tbl_->Owner();
      table_ = tbl_->Name();
      for (const auto &c : tbl_->Columns())
        columns_ << c->Name();
    }
    // The order of userTables_ counts: tableListClicked() turns a list position into an index of
    // this list.
    if (auto d = database())
      for (const auto &t : d->Tables())
        if (!t->SystemObject())
          userTables_.append(TableEntry{t->Owner(), t->Name()});
  } catch (const SQLDMO::Error &) {
    // The window shows what it could read.
  }
  // setCurrentIndex() sends no signal when the tab is already current, as it is in a new window,
  // so tabChanged() is then called directly.
  if (tStrip_->currentIndex() == TabIndexes - 1)
    tabChanged(TabIndexes - 1);
  else
    tStrip_->setCurrentIndex(TabIndexes - 1);
}

// Shows the controls of the chosen tab and gives up a new item that was not saved. The empty name
// makes loadItem() read the item list from the server again.
void fIndex::tabChanged(int index) {
  Q_UNUSED(index);
  commitEditors();
  hideColumnList();
  const int tab = CurrentTab();
  newItem_ = false;
  lbl_[0]->setText(GetText(115));
  lbl_[1]->setVisible(tab != TabIndexes);
  lbl_[1]->setText(GetText(tab == TabChecks ? 284 : 285));
  lbl_[2]->setVisible(tab == TabRelations);
  cboTB_[0]->setVisible(tab == TabRelations);
  cboTB_[1]->setVisible(tab == TabRelations);
  tCheck_->setVisible(tab == TabChecks);
  flex_[0]->setVisible(tab != TabChecks);
  editor_->TextBox()->hide();
  editor_->ListBox()->hide();
  loadItem(QString());
}

// While a new item is open, cmd_[1] and cmd_[4] take the place of cmd_[2]; cmd_[3] stays visible
// in both states. For a database that cannot be written the buttons that change something are
// disabled or hidden.
void fIndex::setButtonsForState() {
  cmd_[1]->setVisible(newItem_);
  cmd_[4]->setVisible(newItem_ && !readOnly_);
  cmd_[2]->setVisible(!newItem_);
  cmd_[1]->setEnabled(!readOnly_);
  cmd_[2]->setEnabled(!readOnly_);
  cmd_[3]->setEnabled(!readOnly_);
  if (readOnly_)
    cmd_[4]->hide();
}

void fIndex::commitEditors() {
  if (cboCol_->isVisible())
    commitColumnList();
  editor_->CommitCellEdit();
}

// Works in two ways. An empty name reads the table again, rebuilds the item list and calls itself
// with the first entry; a given name loads just that item. Either way a new item being entered is
// dropped first.
void fIndex::loadItem(QString name) {
  commitEditors();
  hideColumnList();
  mainMod::WaitCursor wait;
  const int tab = CurrentTab();
  lblNewI_->hide();
  lblNewI_->clear();
  newItem_ = false;
  newName_.clear();
  fillingLists_ = true;
  // The table lists are emptied because fillTableLists() fills just the empty ones, and disabled
  // because just a new key may choose its tables.
  for (QComboBox *c : cboTB_) {
    c->clear();
    c->setEnabled(false);
  }
  fillingLists_ = false;
  setButtonsForState();
  if (name.isEmpty()) {
    // From here the last item is cleared out completely, so a table with no items on this tab
    // shows blank grids and not those of the tab before.
    itemShown_ = false;
    try {
      refetchTable();
      if (tbl_) {
        tbl_->Indexes().Refresh(true);
        tbl_->Keys().Refresh(true);
        tbl_->Checks().Refresh(true);
      }
      refetchTable();
    } catch (const SQLDMO::Error &) {
    }
    cIndex_->clear();
    slots_.clear();
    for (int i = 0; i < 2; ++i) {
      relTable_[i] = TableEntry();
      relNames_[i].clear();
      relSlots_[i].clear();
    }
    tCheck_->clear();
    tCheck_->setReadOnly(true);
    switchRows_[0].Caption = GetText(tab == TabChecks ? 297 : 299);
    switchRows_[1].Caption = GetText(tab == TabChecks ? 298 : 296);
    switchRows_[0].Value = tab == TabRelations;
    switchRows_[1].Value = tab == TabRelations;
    try {
      if (tbl_ && tab == TabIndexes) {
        for (const auto &i : tbl_->Indexes()) {
          const qint32 type = i->Type();
          // An index whose type has both bits of 6144, or bit 32, is not listed. 6146 is 4096 +
          // 2048 + 2 and is skipped; 2066 is 2048 + 16 + 2 and is listed.
          if ((type & 6144) == 6144 || (type & 32))
            continue;
          cIndex_->addItem(i->Name());
        }
      } else if (tbl_ && tab == TabChecks) {
        for (const auto &c : tbl_->Checks())
          cIndex_->addItem(c->Name());
      } else if (tbl_ && tab == TabRelations) {
        // Both low bits of the type must be set: 3 passes, 1 or 2 alone does not. The number
        // stored with an entry tells loadRelationItem() where the key lives: 0 for this table, -1
        // for another table that refers to it.
        for (const auto &k : tbl_->Keys())
          if ((k->Type() & 3) == 3)
            cIndex_->addItem(k->Name(), 0);
        // A key over several columns comes once per column: it is listed once.
        QStringList seen;
        for (const QStringList &r : referencingKeys()) {
          if (seen.contains(r[2]))
            continue;
          seen << r[2];
          cIndex_->addItem(r[2], -1);
        }
      }
    } catch (const SQLDMO::Error &) {
    }
    if (tab == TabIndexes)
      fillIndexGrids(true);
    else if (tab == TabRelations)
      fillRelationGrids();
    else
      fillPropertyGrid();
    // The call goes just one level deep, because it passes a name. The entry is made current
    // first, since the mark of a relation is read from the current entry.
    if (cIndex_->count() > 0) {
      cIndex_->setCurrentIndex(0);
      loadItem(cIndex_->itemText(0));
    }
    arrange();
    return;
  }
  try {
    if (tab == TabIndexes)
      loadIndexItem(name);
    else if (tab == TabChecks)
      loadCheckItem(name);
    else
      loadRelationItem(name, cIndex_->currentData().toInt());
  } catch (const SQLDMO::Error &) {
    // An item that cannot be read leaves the grids as they were.
  }
  arrange();
}

void fIndex::loadIndexItem(const QString &name) {
  if (!tbl_)
    return;
  // Indexed columns count from 1, and they are gathered aside: slots_ changes after all reads have
  // gone through.
  auto idx = tbl_->Indexes().Item(name);
  QList<cColIDX> cols;
  for (int i = 1; i <= idx->ListIndexedColumns().Count(); ++i)
    cols.append(cColIDX{idx->ListIndexedColumns().Item(i)});
  const qint32 type = idx->Type();
  for (IndexRow &r : indexRows_) {
    switch (r.code) {
    case -1:
      r.row.Value = idx->FillFactor();
      break;
    case -2:
      r.row.Value = idx->SpaceUsed();
      break;
    case -3:
      r.row.Value = idx->FileGroup();
      break;
    default:
      // All bits of the code must be present. Type 2066 (2048 + 16 + 2) sets the rows with codes
      // 2048, 16 and 2, but not the one with 6144, which needs 4096 as well.
      r.row.Value = (type & r.code) == r.code;
    }
  }
  slots_ = cols;
  itemShown_ = true;
  fillIndexGrids(false);
}

// The text of an existing check stays read-only; just the two switches can be changed.
void fIndex::loadCheckItem(const QString &name) {
  if (!tbl_)
    return;
  auto c = tbl_->Checks().Item(name);
  const QString text = c->Text();
  switchRows_[0].Caption = GetText(297);
  switchRows_[1].Caption = GetText(298);
  switchRows_[0].Value = c->Checked();
  // The property says that replication is left out, the switch says that it is included, so the
  // value is turned round: ExcludeReplication true shows as off.
  switchRows_[1].Value = !c->ExcludeReplication();
  tCheck_->setPlainText(text);
  tCheck_->setReadOnly(true);
  itemShown_ = true;
  fillPropertyGrid();
}

// Finds the table that holds the current key when that key refers to this table from outside.
// False means that no such key was found, and fk is then left as it was.
bool fIndex::relationOwnerTable(TableEntry &fk) const {
  for (const QStringList &r : referencingKeys())
    if (r[2] == cIndex_->currentText()) {
      fk = TableEntry{r[0], r[1]};
      return true;
    }
  return false;
}

// A foreign key is stored with the table that refers, not with the one referred to. For mark -1
// that table has to be looked up first, and the key is then read from it; otherwise the key
// belongs to the table of this window.
void fIndex::loadRelationItem(const QString &name, int mark) {
  std::shared_ptr<SQLDMO::Table> owner = tbl_;
  TableEntry fk{owner_, table_};
  if (mark == -1) {
    bool found = false;
    for (const QStringList &r : referencingKeys())
      if (r[2] == name) {
        fk = TableEntry{r[0], r[1]};
        found = true;
        break;
      }
    // The key can be gone by now, since the server is asked again here and not when the list was
    // made.
    if (!found) {
      mainMod::NormalCursor();
      mainMod::Beep();
      mainMod::ShowInfo(this, GetText(1986) + QLatin1Char('\n') +
                                  mainMod::ReplaceTokens(GetText(999), {QStringLiteral("1%"), QStringLiteral("2%")},
                                                         {db_, QString()}));
      return;
    }
    owner = fetchTable(fk.owner, fk.name);
  }
  if (!owner)
    return;
  auto key = owner->Keys().Item(name);
  switchRows_[0].Caption = GetText(299);
  switchRows_[1].Caption = GetText(296);
  switchRows_[0].Value = key->Checked();
  switchRows_[1].Value = !key->ExcludeReplication();
  relSlots_[0].clear();
  relSlots_[1].clear();
  // Side 0 holds the referenced columns and side 1 the columns of the key, in the same order, so
  // one grid row shows a matching pair.
  for (const QString &c : key->ReferencedColumns())
    relSlots_[0].append(cColIDX{c});
  for (const QString &c : key->KeyColumns())
    relSlots_[1].append(cColIDX{c});
  relTable_[1] = fk;
  // The referenced table as the key names it: "[owner].[name]".
  relTable_[0] = TableEntry();
  const QString ref = key->ReferencedTable();
  for (const TableEntry &t : userTables_)
    if (t.text() == ref)
      relTable_[0] = t;
  // A table not found in userTables_ still gets its owner and name, split from the text of the
  // key, so the headings can show it.
  if (relTable_[0].name.isEmpty()) {
    QString o, n;
    bObjDmo2::SplitOwnerName(ref, o, n);
    relTable_[0] = TableEntry{o, n};
  }
  itemShown_ = true;
  fillRelationGrids();
}

// Asks the server on each call and returns owner, table and key name for the foreign keys that
// refer to this table. An error is not passed on: the caller gets the rows read so far, possibly
// none.
QList<QStringList> fIndex::referencingKeys() const {
  QList<QStringList> out;
  try {
    auto d = database();
    if (!d)
      return out;
    const tds::Sql sql = "EXEC sp_fkeys @pktable_name = "_sql + tds::quoteLiteral(table_) + " , @pktable_owner = "_sql +
                         tds::quoteLiteral(owner_);
    auto r = d->ExecuteWithResults(sql, int(sql.size()));
    if (!r || r->ResultSets() < 1)
      return out;
    // sp_fkeys gives the owner of the referring table in column 6, its name in column 7 and the
    // key's name in column 12, with one row for each column of a key. A key over three columns
    // therefore comes back three times.
    for (int i = 1; i <= r->Rows(); ++i)
      out.append({r->GetColumnString(i, 6).trimmed(), r->GetColumnString(i, 7).trimmed(),
                  r->GetColumnString(i, 12).trimmed()});
  } catch (const SQLDMO::Error &) {
  }
  return out;
}

// With empty set, the grid gets one blank row without an arrow and no item counts as shown.
// Otherwise there is one row for each slot, including the blank slots of a new index.
void fIndex::fillIndexGrids(bool empty) {
  // Rebuilding the grid moves its current cell; filling_ keeps that from being taken for a move by
  // the user.
  filling_ = true;
  QTableWidget *g = flex_[0];
  g->clear();
  g->setColumnCount(1);
  g->setHorizontalHeaderLabels({GetText(286)});
  g->horizontalHeaderItem(0)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  if (empty) {
    g->setRowCount(1);
    fIndexSetItem(g, 0, 0, QString());
    itemShown_ = false;
  } else {
    g->setRowCount(int(slots_.size()));
    for (int i = 0; i < slots_.size(); ++i) {
      fIndexSetItem(g, i, 0, slots_[i].colName);
      FlexEdit::SetCellPicture(g, i, 0, FlexEdit::PicDownArrow, Qt::AlignRight | Qt::AlignTop);
    }
  }
  if (g->rowCount() > 0)
    g->setCurrentCell(0, 0);
  filling_ = false;
  fillPropertyGrid();
}

void fIndex::fillColumnGrid() {
  if (CurrentTab() == TabIndexes)
    fillIndexGrids(false);
  else
    fillRelationGrids();
}

void fIndex::fillPropertyGrid() {
  // The rules come before the filling, so the grid is built with the cleared values and locks.
  // With no item there are no property rows to apply them to.
  if (CurrentTab() == TabIndexes && (itemShown_ || newItem_))
    applyFlagRules();
  filling_ = true;
  editor_->FillGrid(0, GetText(16), GetText(58));
  filling_ = false;
  // Space used and the default row are never edited.
  arrange();
}

// Works out from the flags which rows are locked, and clears flags that cannot go with the others.
// It starts by unlocking the rows up to PadIndex, so a lock set by an earlier combination goes
// away; three rows are then locked in all cases.
void fIndex::applyFlagRules() {
  auto on = [this](int r) { return indexRows_[size_t(r)].row.Value.toBool(); };
  auto clearLock = [this](std::initializer_list<int> rows) {
    for (int r : rows) {
      indexRows_[size_t(r)].row.Value = false;
      indexRows_[size_t(r)].locked = true;
    }
  };
  for (int r = 0; r <= fIndexRowPadIndex; ++r)
    indexRows_[size_t(r)].locked = false;
  indexRows_[fIndexRowDriKey].locked = true;
  indexRows_[fIndexRowSpaceUsed].locked = true;
  indexRows_[fIndexRowDefault].locked = true;
  // The first case that fits decides, so a primary key wins over the rest. With neither flag on,
  // Constraint, IgnoreDup and NoRecompute are shut. Checking Unique opens them; checking
  // Constraint after that clears and locks PrimaryKey, NoRecompute and IgnoreDup.
  if (on(fIndexRowPrimaryKey))
    clearLock({fIndexRowUnique, fIndexRowConstraint, fIndexRowNoRecompute, fIndexRowIgnoreDup});
  else if (!on(fIndexRowUnique))
    clearLock({fIndexRowConstraint, fIndexRowIgnoreDup, fIndexRowNoRecompute});
  else if (on(fIndexRowConstraint))
    clearLock({fIndexRowPrimaryKey, fIndexRowNoRecompute, fIndexRowIgnoreDup});
  // The rows are redrawn one by one, and just when the grid holds the index rows; after a tab
  // change it can still have the two switches.
  if (!filling_ && flex_[1]->rowCount() == fIndexIndexRowCount)
    for (int r = 0; r < fIndexIndexRowCount; ++r)
      editor_->RefreshRow(0, r);
}

// Shows both sides of a key next to each other, the referenced table in column 0 and the referring
// one in column 1. The table lists are filled before the entries are selected, because loadItem()
// may have emptied them.
void fIndex::fillRelationGrids() {
  filling_ = true;
  fillingLists_ = true;
  QTableWidget *g = flex_[0];
  g->clear();
  g->setColumnCount(2);
  fillTableLists();
  cboTB_[0]->setCurrentIndex(relTable_[0].name.isEmpty() ? 0 : mainMod::ComboIndexOfText(relTable_[0].text(), cboTB_[0]));
  cboTB_[1]->setCurrentIndex(relTable_[1].name.isEmpty() ? 0 : mainMod::ComboIndexOfText(relTable_[1].text(), cboTB_[1]));
  g->setHorizontalHeaderLabels({relTable_[0].name.isEmpty() ? QString() : relTable_[0].text(),
                                relTable_[1].name.isEmpty() ? QString() : relTable_[1].text()});
  const int rows = int(qMax(relSlots_[0].size(), relSlots_[1].size()));
  // The longer side sets the number of rows: 5 slots against 3 give 5 rows, with two blank cells
  // on the shorter side. With no item at all one blank row is kept.
  g->setRowCount(qMax(rows, itemShown_ || newItem_ ? rows : 1));
  for (int r = 0; r < g->rowCount(); ++r)
    for (int c = 0; c < 2; ++c) {
      fIndexSetItem(g, r, c, r < relSlots_[c].size() ? relSlots_[c][r].colName : QString());
      if (rows > 0)
        FlexEdit::SetCellPicture(g, r, c, FlexEdit::PicDownArrow, Qt::AlignRight | Qt::AlignTop);
    }
  mainMod::FixGridHeader(g);
  if (g->rowCount() > 0)
    g->setCurrentCell(0, 0);
  fillingLists_ = false;
  filling_ = false;
  fillPropertyGrid();
}

// Lists that already have entries are left alone. The blank first entry stands for no table, so
// entry n belongs to userTables_[n - 1].
void fIndex::fillTableLists() {
  for (QComboBox *c : cboTB_) {
    if (c->count() > 0)
      continue;
    c->addItem(QString());
    for (const TableEntry &t : userTables_)
      c->addItem(t.text());
  }
}

// Also called by newClicked() to load the side of this table. Entry 3 picks userTables_[2], entry
// 0 clears the side. What had been chosen on that side is lost, since its columns belonged to
// another table.
void fIndex::tableListClicked(int i) {
  if (fillingLists_)
    return;
  const int at = cboTB_[i]->currentIndex();
  const int side = i == 0 ? 0 : 1;
  relTable_[side] = at > 0 && at <= userTables_.size() ? userTables_[at - 1] : TableEntry();
  relNames_[side].clear();
  relSlots_[side].clear();
  if (!relTable_[side].name.isEmpty()) {
    mainMod::WaitCursor wait;
    try {
      if (auto t = fetchTable(relTable_[side].owner, relTable_[side].name))
        for (const auto &c : t->Columns()) {
          relNames_[side] << c->Name();
          // One blank slot for each column of the table, which leaves room for a key over all of
          // them.
          relSlots_[side].append(cColIDX{});
        }
    } catch (const SQLDMO::Error &) {
    }
  }
  fillRelationGrids();
  FlexEdit::FitColumn(flex_[0], 0, 0);
}

// Shares the height out by tab. setFixedHeight() sets both limits, so the indexes tab has to lift
// them again before its property grid can grow. The stretch goes to the text frame for checks, to
// the column grid for relations and to both grids alike for indexes.
void fIndex::arrange() {
  const int tab = CurrentTab();
  if (tab == TabChecks) {
    flex_[1]->setFixedHeight(Twips::ToPixels(1050));
  } else if (tab == TabRelations) {
    flex_[1]->setFixedHeight(Twips::ToPixels(1050));
    flex_[0]->setMinimumHeight(0);
    flex_[0]->setMaximumHeight(QWIDGETSIZE_MAX);
  } else {
    flex_[1]->setMinimumHeight(0);
    flex_[1]->setMaximumHeight(QWIDGETSIZE_MAX);
  }
  auto *lay = static_cast<QVBoxLayout *>(layout());
  lay->setStretchFactor(fra_, tab == TabChecks ? 1 : 0);
  lay->setStretchFactor(flex_[0], tab == TabChecks ? 0 : 1);
  lay->setStretchFactor(flex_[1], tab == TabIndexes ? 1 : 0);
  fitColumns();
}

void fIndex::fitColumns() {
  QTableWidget *g = flex_[0];
  if (g->columnCount() == 2)
    g->setColumnWidth(0, g->viewport()->width() / 2);
  FlexEdit::FitColumn(g, g->columnCount() - 1, 200);
  // The captions take half the property grid on the indexes tab, two thirds on the others.
  QTableWidget *p = flex_[1];
  if (p->columnCount() == 3) {
    // The width inside the frame, less the vertical bar when the rows need it.
    int width = p->maximumViewportSize().width();
    if (p->verticalHeader()->length() > p->maximumViewportSize().height())
      width -= p->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, p);
    const int free = width - p->columnWidth(0);
    // With 300 pixels free the two columns get 150 and 150 on the indexes tab, and 200 and 100 on
    // the others. The last one is kept at 200 twips or more.
    p->setColumnWidth(1, CurrentTab() == TabIndexes ? free / 2 : free * 2 / 3);
    p->setColumnWidth(2, qMax(Twips::ToPixels(200), free - p->columnWidth(1)));
  }
}

void fIndex::resizeEvent(QResizeEvent *event) {
  QDialog::resizeEvent(event);
  fitColumns();
}

// The layout gives the grids their real size when the window is shown, so widths worked out while
// loading are fitted again.
void fIndex::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  fitColumns();
}

// Columns of Flex(0).

QStringList fIndex::columnChoices(int column) const {
  // A column picked in another row is not offered again, but the one in the current row is, so it
  // can stay selected. With columns A, B and C and rows holding A and B, the first row offers
  // blank, A and C. The blank entry empties the row.
  QStringList names = CurrentTab() == TabIndexes ? columns_ : relNames_[column];
  const QList<cColIDX> &chosen = CurrentTab() == TabIndexes ? slots_ : relSlots_[column];
  const int row = flex_[0]->currentRow();
  for (int i = 0; i < chosen.size(); ++i)
    if (i != row && !chosen[i].colName.isEmpty())
      names.removeAll(chosen[i].colName);
  names.prepend(QString());
  return names;
}

// Opens for a new item in a writable database alone, and on the relations tab just for a side
// whose table has been chosen. An open property edit is stored first, so the two editors are not
// open together.
void fIndex::openColumnList() {
  if (!newItem_ || readOnly_)
    return;
  QTableWidget *g = flex_[0];
  const int row = g->currentRow();
  const int column = qMax(0, g->currentColumn());
  if (row < 0)
    return;
  if (CurrentTab() == TabRelations && relTable_[column].name.isEmpty())
    return;
  editor_->CommitCellEdit();
  cboCol_->clear();
  cboCol_->addItems(columnChoices(column));
  const QString text = g->item(row, column) ? g->item(row, column)->text() : QString();
  cboCol_->setCurrentIndex(0);
  // MatchFixedString ignores case. A text that is not found leaves the blank entry selected.
  const int at = cboCol_->findText(text, Qt::MatchFixedString);
  if (at >= 0)
    cboCol_->setCurrentIndex(at);
  const QRect cell = g->visualRect(g->model()->index(row, column));
  cboCol_->setGeometry(cell.x(), cell.y(), cell.width(), cboCol_->sizeHint().height());
  // The cell is remembered here because the current cell may already have moved on when the choice
  // is stored.
  colEditRow_ = row;
  colEditColumn_ = column;
  colCancelled_ = false;
  cboCol_->show();
  cboCol_->raise();
  cboCol_->setFocus(Qt::OtherFocusReason);
}

// Writes the choice to the cell and to the slot behind it; the slot is what a later refill of the
// grid shows.
void fIndex::commitColumnList() {
  if (!cboCol_->isVisible())
    return;
  // Hidden before anything is stored: losing the focus calls this method again, and the visibility
  // test ends that second call.
  cboCol_->hide();
  if (colCancelled_ || colEditRow_ < 0)
    return;
  QTableWidget *g = flex_[0];
  const QString text = cboCol_->currentText();
  // Row and item are tested because the grid may have been rebuilt with fewer rows since the list
  // was opened.
  if (colEditRow_ < g->rowCount() && g->item(colEditRow_, colEditColumn_))
    g->item(colEditRow_, colEditColumn_)->setText(text);
  QList<cColIDX> &target = CurrentTab() == TabIndexes ? slots_ : relSlots_[colEditColumn_];
  if (colEditRow_ < target.size())
    target[colEditRow_].colName = text;
  colEditRow_ = -1;
}

// The flag is set before hiding, so a focus event caused by the hiding cannot store the choice.
void fIndex::hideColumnList() {
  colCancelled_ = true;
  cboCol_->hide();
}

bool fIndex::eventFilter(QObject *obj, QEvent *event) {
  if (obj == cboCol_) {
    if (event->type() == QEvent::KeyPress) {
      auto *ke = static_cast<QKeyEvent *>(event);
      // Escape and Enter are consumed here, or the dialog would take them to close itself or press
      // a button.
      if (ke->key() == Qt::Key_Escape) {
        colCancelled_ = true;
        cboCol_->hide();
        flex_[0]->setFocus(Qt::OtherFocusReason);
        return true;
      }
      if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) {
        commitColumnList();
        flex_[0]->setFocus(Qt::OtherFocusReason);
        return true;
      }
    } else if (event->type() == QEvent::FocusOut) {
      const auto reason = static_cast<QFocusEvent *>(event)->reason();
      // Opening the drop-down part or switching to another window also takes the focus away, but
      // the user is still choosing, so neither stores the entry.
      if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
        commitColumnList();
    }
    return QDialog::eventFilter(obj, event);
  }
  if (obj == flex_[0] && event->type() == QEvent::KeyPress) {
    auto *ke = static_cast<QKeyEvent *>(event);
    // Keys that move about are left to the grid, and Escape and Tab must still reach the dialog.
    switch (ke->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
      return false;
    default:
      break;
    }
    // Keys without text, such as Shift or F5, pass through as well; F2 has no text either but does
    // open the list.
    if (ke->text().isEmpty() && ke->key() != Qt::Key_F2)
      return false;
    // Any other key opens the list; the key itself is dropped.
    openColumnList();
    return true;
  }
  // Going back to the column grid stores an edit still open in the property grid.
  if (obj == flex_[0] && event->type() == QEvent::FocusIn)
    editor_->CommitCellEdit();
  return QDialog::eventFilter(obj, event);
}

void fIndex::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_Tab && (event->modifiers() & Qt::ControlModifier)) {
    // Ctrl+Tab goes on to the next tab and from the last to the first: (2 + 1) % 3 is 0.
    tStrip_->setCurrentIndex((tStrip_->currentIndex() + 1) % tStrip_->count());
    return;
  }
  QDialog::keyPressEvent(event);
}

// Open editors are hidden without storing, so nothing is written while the window goes.
void fIndex::closeEvent(QCloseEvent *event) {
  hideColumnList();
  editor_->TextBox()->hide();
  editor_->ListBox()->hide();
  QDialog::closeEvent(event);
}

void fIndex::closeClicked() {
  hideColumnList();
  editor_->CommitCellEdit();
  reject();
}

// Asks for a name and then sets up blank slots, rows and lists for the tab. Cancelling the prompt
// returns before any of this, so the item on show stays. A second new item cannot be started while
// one is open.
void fIndex::newClicked() {
  if (newItem_) {
    cIndex_->setFocus();
    mainMod::Beep();
    return;
  }
  commitEditors();
  const int tab = CurrentTab();
  QString name;
  {
    fPwd prompt(this);
    prompt.SetAction(qint32(PromptMode::NameWithFileGroup));
    prompt.setWindowTitle(GetText(289 + tab) + QStringLiteral("..."));
    prompt.SetStuff(tab == TabChecks ? QStringLiteral("CH_") : tab == TabRelations ? QStringLiteral("FK_") : QStringLiteral("IX_"));
    prompt.setProperty("HelpContextID", fIndexHelp);
    prompt.exec();
    if (!prompt.Confirm())
      return;
    name = prompt.Stuff();
  }
  // Set before the grids are filled, because the row count and the locks of the property grid
  // depend on it.
  newItem_ = true;
  newName_ = name;
  itemShown_ = false;
  lblNewI_->setText(name);
  lblNewI_->show();
  lblNewI_->raise();
  if (tab == TabIndexes) {
    slots_.clear();
    // An index can use each column once, so the table's column count is the largest number of rows
    // needed; rows not used stay blank.
    for (int i = 0; i < columns_.size(); ++i)
      slots_.append(cColIDX{});
    for (IndexRow &r : indexRows_)
      r.row.Value = r.row.kind() == CellEditKind::Check ? QVariant(false) : QVariant(0);
    // Comes after the loop, which has just set this row to 0 like the other rows that are not
    // check boxes.
    indexRows_[fIndexRowFileGroup].row.Value = QStringLiteral("PRIMARY");
    fillIndexGrids(false);
  } else if (tab == TabChecks) {
    switchRows_[0] = PropertyRow{GetText(297), true, qint32(CellEditKind::Check), 0};
    switchRows_[1] = PropertyRow{GetText(298), true, qint32(CellEditKind::Check), 0};
    tCheck_->setReadOnly(false);
    tCheck_->clear();
    fillPropertyGrid();
  } else {
    relSlots_[0].clear();
    relSlots_[1].clear();
    relNames_[0].clear();
    relNames_[1].clear();
    relTable_[0] = TableEntry();
    // The new key belongs to the table of this window, so its side is filled in and the referenced
    // table is left for the user to choose.
    relTable_[1] = TableEntry{owner_, table_};
    switchRows_[0] = PropertyRow{GetText(295), true, qint32(CellEditKind::Check), 0};
    switchRows_[1] = PropertyRow{GetText(296), true, qint32(CellEditKind::Check), 0};
    fillingLists_ = true;
    fillTableLists();
    cboTB_[1]->setCurrentIndex(qMax(0, mainMod::ComboIndexOfText(relTable_[1].text(), cboTB_[1])));
    fillingLists_ = false;
    // Selecting the entry in code sends no activated signal, so the columns are loaded by this
    // call. fillingLists_ must be off by now, or the method would return at once.
    tableListClicked(1);
  }
  setButtonsForState();
  arrange();
  if (flex_[0]->rowCount() > 0)
    flex_[0]->setCurrentCell(0, 0);
  if (tab == TabChecks) {
    tCheck_->setFocus();
  } else if (tab == TabRelations) {
    // Just a new key may choose its tables; loadItem() disables both lists again.
    cboTB_[0]->setEnabled(true);
    cboTB_[1]->setEnabled(true);
    cboTB_[0]->setFocus();
  } else {
    flex_[0]->setFocus();
  }
}
