/*
 * Builds the table designer's window, loads a table's design into it and runs its toolbar. LoadTbl
 * is called before the window is shown: it reads the design or asks for a new table's name, then
 * sets the buttons, the owner and the grid. When that fails or is given up, cancelled_ is set and
 * the first showing closes the window again. Commands and closing first write the pending cell
 * edit into the design, so that they work on what the user sees. A running save, known by work_
 * not being null, holds off both.
 */
#include "fTBDes.h"

#include "CommandTable.h"
#include "DmoDatabase.h"
#include "FlexEdit.h"
#include "LongWork.h"
#include "SQLServer.h"
#include "Twips.h"
#include "WindowHost.h"
#include "bObjDmo.h"
#include "bObjDmo2.h"
#include "fLista.h"
#include "fPwd.h"
#include "fResult.h"
#include "mainMod.h"
#include "mainModServer.h"
#include "mainModUtil.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

using mainMod::GetText;
using mainMod::RoleTest;

namespace {

constexpr int kDesignerHelp = 200;
constexpr int kDesignWidth = 6500;  // twips
constexpr int kDesignHeight = 4800; // twips

QString tbdesOwnerText(const QString &owner) {
  return mainMod::ReplaceTokens(GetText(258), {QStringLiteral("1%")}, {owner});
}

} // namespace

// Qt::Window keeps this a window of its own even with a parent. The controls are made first
// because the resize handler uses the grid.
fTBDes::fTBDes(QWidget *parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("fTBDes"));
  buildControls();
  setMinimumSize(Twips::ToPixels(kDesignWidth), Twips::ToPixels(kDesignHeight));
  resize(minimumSize());
  mainMod::CenterForm(this);
}

fTBDes::~fTBDes() {
  if (work_) {
    // The window goes with its save: the worker is told to stop and rolls
    // back on its own.
    work_->cancel();
    // closeEvent refuses while a save runs, so this serves a window destroyed in another way, such
    // as along with its parent.
    delete work_;
    work_ = nullptr;
  }
}

void fTBDes::SetStuff(const QString &ownerDotName) { bObjDmo2::SplitOwnerName(ownerDotName, owner_, name_); }

// Gives null for an unknown key. The loading and enabling code uses the result unchecked, so the
// keys it passes must stay in the button table of buildControls.
QAction *fTBDes::Button(const QString &key) const {
  for (QAction *a : tBar_->actions())
    if (a->objectName() == key)
      return a;
  return nullptr;
}

void fTBDes::buildControls() {
  auto *lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(Twips::ToPixels(100));

  tBar_ = new QToolBar(this);
  tBar_->setObjectName(QStringLiteral("tBar"));
  tBar_->setIconSize(QSize(16, 16));
  // The key is both the action's object name, by which Button finds it, and the command
  // toolbarCommand compares with, so a renamed key must change in all these places. A tip of 0
  // means there is no numbered text and the literal below is used.
  const struct {
    const char *key;
    QStyle::StandardPixmap icon;
    int tip;
  } buttons[] = {
      {"End", QStyle::SP_DialogCloseButton, 997},
      {"Save", QStyle::SP_DialogSaveButton, 29},
      {"Alter", QStyle::SP_BrowserReload, 0},
      {"Script", QStyle::SP_FileDialogContentsView, 262},
      {"Index", QStyle::SP_FileDialogListView, 220},
      {"Trigger", QStyle::SP_MediaPlay, 240},
      {"Permission", QStyle::SP_DialogApplyButton, 500},
      {"Dependencies", QStyle::SP_FileDialogDetailedView, 599},
  };
  for (const auto &b : buttons) {
    const QString key = QString::fromLatin1(b.key);
    QAction *a = tBar_->addAction(style()->standardIcon(b.icon), QString());
    a->setObjectName(key);
    // The tooltip names the command: the texts carry accelerators.
    a->setToolTip(b.tip ? GetText(b.tip).remove(QLatin1Char('&'))
                        : QStringLiteral("Alter the table in place when columns were only dropped or appended"));
    a->setText(a->toolTip());
    connect(a, &QAction::triggered, this, [this, key] { toolbarCommand(key); });
    if (key == QLatin1String("Save") || key == QLatin1String("Alter"))
      tBar_->addSeparator();
  }
  Button(QStringLiteral("Alter"))->setCheckable(true);

  // Takes up the free width, which pushes the owner label and its button to the right end.
  auto *spacer = new QWidget(tBar_);
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  tBar_->addWidget(spacer);
  tOwner_ = new QLabel(tBar_);
  tOwner_->setObjectName(QStringLiteral("tOwner"));
  tOwner_->setFrameShape(QFrame::StyledPanel);
  tOwner_->setFrameShadow(QFrame::Sunken);
  tOwner_->setMargin(2);
  tBar_->addWidget(tOwner_);
  cmdOwner_ = new QToolButton(tBar_);
  cmdOwner_->setObjectName(QStringLiteral("cmdOwner"));
  cmdOwner_->setText(QStringLiteral("..."));
  cmdOwner_->setToolTip(GetText(256));
  connect(cmdOwner_, &QToolButton::clicked, this, [this] {
    CommitPending();
    chooseOwner();
  });
  // A widget in a toolbar is shown and hidden through the action that addWidget returns, so the
  // action gets a name for showOwner to find it by.
  QAction *ownerAction = tBar_->addWidget(cmdOwner_);
  ownerAction->setObjectName(QStringLiteral("cmdOwnerAction"));
  lay->addWidget(tBar_);

  flex_ = new QTableWidget(this);
  flex_->setObjectName(QStringLiteral("Flex"));
  flex_->setItemDelegate(new FlexEdit::PictureDelegate(flex_));
  // The grid's built-in editing stays off: cells are edited through the separate editors made
  // below, which startEdit opens.
  flex_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  flex_->setSelectionMode(QAbstractItemView::SingleSelection);
  flex_->setSelectionBehavior(QAbstractItemView::SelectItems);
  flex_->setTabKeyNavigation(false);
  flex_->verticalHeader()->hide();
  flex_->horizontalHeader()->setSectionsMovable(false);
  flex_->horizontalHeader()->setHighlightSections(false);
  flex_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  flex_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  flex_->setContextMenuPolicy(Qt::NoContextMenu);
  // Both are filtered because a scroll area gets its keys on the view itself but its mouse events
  // on the viewport.
  flex_->installEventFilter(this);
  flex_->viewport()->installEventFilter(this);
  connect(flex_, &QTableWidget::currentCellChanged, this,
          [this](int row, int column, int, int) { rowChange(row, column); });
  connect(flex_, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
    // The marker column and any grid row beyond the design's own rows have nothing to edit.
    if (row >= 0 && row < columnRows() && column > 0)
      startEdit(0);
  });
  // Scrolling leaves an open editor behind: it is hidden, its edit kept.
  for (auto *bar : {flex_->horizontalScrollBar(), flex_->verticalScrollBar()})
    connect(bar, &QAbstractSlider::valueChanged, this, [this] {
      if (!filling_)
        CommitPending();
    });
  lay->addWidget(flex_, 1);

  // The three editors are children of the viewport, not of the window, so they are placed in the
  // same coordinates as the cells and are clipped at the grid's edge. They stay hidden until a
  // cell is edited.
  tFlex_ = new QLineEdit(flex_->viewport());
  tFlex_->setObjectName(QStringLiteral("tFlex"));
  tFlex_->setFrame(false);
  tFlex_->setFont(QFont(QStringLiteral("Courier New"), 10));
  tFlex_->hide();
  tFlex_->installEventFilter(this);
  mainMod::InstallContextMenuBlock(tFlex_);
  cbo_ = new QComboBox(flex_->viewport());
  cbo_->setObjectName(QStringLiteral("cbo"));
  cbo_->setEditable(false);
  cbo_->hide();
  cbo_->installEventFilter(this);
  cboDef_ = new QComboBox(flex_->viewport());
  cboDef_->setObjectName(QStringLiteral("cboDef"));
  cboDef_->setEditable(true);
  cboDef_->setInsertPolicy(QComboBox::NoInsert);
  cboDef_->hide();
  cboDef_->installEventFilter(this);
  // An event filter sees only the object it is installed on, so the line edit inside the box needs
  // its own.
  cboDef_->lineEdit()->installEventFilter(this);
  // Rows are at least as high as a combo box, so that one fits over a cell.
  flex_->verticalHeader()->setMinimumSectionSize(cbo_->sizeHint().height());
  flex_->verticalHeader()->setDefaultSectionSize(cbo_->sizeHint().height());

  // While a save runs: how far it got and the way to stop it.
  saveStrip_ = new QWidget(this);
  auto *strip = new QHBoxLayout(saveStrip_);
  strip->setContentsMargins(4, 0, 4, 4);
  progress_ = new QProgressBar(saveStrip_);
  progress_->setObjectName(QStringLiteral("pBar"));
  progress_->setRange(0, 100);
  stop_ = new QPushButton(QStringLiteral("&Stop"), saveStrip_);
  stop_->setObjectName(QStringLiteral("cmdStop"));
  stop_->setAutoDefault(false);
  connect(stop_, &QPushButton::clicked, this, [this] {
    if (work_)
      work_->cancel();
  });
  strip->addWidget(progress_, 1);
  strip->addWidget(stop_);
  saveStrip_->hide();
  lay->addWidget(saveStrip_);
}

void fTBDes::layoutControls() { FlexEdit::FitColumn(flex_, ColName, 2000); }

void fTBDes::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  if (isMinimized())
    return;
  // An open editor lies over a cell whose place and width may change with the new layout, so its
  // edit is written back first.
  CommitPending();
  layoutControls();
}

void fTBDes::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  layoutControls();
  if (activated_)
    return;
  activated_ = true;
  // Put off until the show event is done, since the first activation may close the window or run a
  // modal dialog. activated_ keeps later showings from repeating it.
  QTimer::singleShot(0, this, [this] { firstActivation(); });
}

void fTBDes::firstActivation() {
  if (cancelled_) {
    close();
    return;
  }
  // Only a table with computed columns gets the report, which is shown once, when the window first
  // opens.
  if (design_.computedPositions().isEmpty())
    return;
  fResult w(this);
  w.Action(fResult::TextView);
  w.setWindowTitle(GetText(96));
  w.setHelpContextID(kDesignerHelp);
  w.SetText(computedReport());
  w.exec();
}

QString fTBDes::computedReport() const {
  const QString rule(20, QLatin1Char('-'));
  QString text = GetText(97) + QStringLiteral("\n\n") + rule + QLatin1Char('\n') + GetText(95) +
                 QStringLiteral("\n\n") + GetText(226) + QLatin1Char('\t') + GetText(94) + QLatin1Char('\n');
  for (int pos : design_.computedPositions()) {
    // Positions count from 1 while loaded counts from 0: position 1 is loaded[0]. One outside the
    // list is skipped.
    if (pos < 1 || pos > design_.loaded.size())
      continue;
    const schema::cRow &r = design_.loaded[pos - 1];
    text += r.oName + QLatin1Char('\t') + r.ComputedText() + QLatin1Char('\n');
  }
  return text + rule + QLatin1Char('\n');
}

// ---------------------------------------------------------------------------
// Loading

void fTBDes::LoadTbl(bool firstTime) {
  mainMod::WaitCursor busy;
  // The editing state is reset before reading, because row and column numbers of the former design
  // mean nothing in the new one.
  dirty_ = false;
  curRow_ = -1;
  editCol_ = -1;
  // Stays off if reading fails; setButtons turns it on again for a table that exists.
  Button(QStringLiteral("Alter"))->setEnabled(false);
  if (!readDesign(firstTime)) {
    cancelled_ = true;
    return;
  }
  if (firstTime) {
    resize(Twips::ToPixels(kDesignWidth), height());
    mainMod::CenterForm(this);
  }
  const bool widen = firstTime;
  setButtons();
  showOwner();
  if (!cancelled_)
    fillGrid();
  if (widen && !cancelled_) {
    // Wide enough for the columns up to the default value, within the screen.
    int want = 2 * flex_->frameWidth() + flex_->verticalScrollBar()->sizeHint().width();
    for (int c = ColMarker; c <= ColDefault; ++c)
      want += flex_->columnWidth(c);
    // At most nine tenths of the available width: 1920 pixels give a limit of 1728. The window is
    // only ever widened here, never narrowed.
    if (const QScreen *s = screen())
      want = std::min(want, s->availableGeometry().width() * 9 / 10);
    if (want > width()) {
      resize(want, height());
      mainMod::CenterForm(this);
    }
  }
}

// Gives false when there is no design to show, which LoadTbl turns into cancelled_. Editing takes
// a writable database and any one of three rights: the DDL admin and data reader roles together,
// the owner role, or permission to alter this object. A system table is never editable, whatever
// the rights. A new table is asked for on the first load only; later loads keep the design in
// memory.
bool fTBDes::readDesign(bool firstTime) {
  const auto server = host::current()->server();
  if (!server) {
    mainMod::NormalCursor();
    mainMod::ShowError(this, SQLDMO::kErrNotConnected, QStringLiteral("Not connected"));
    return false;
  }
  const QString whole = owner_ + QLatin1Char('.') + name_;
  // The rights of the login in the database: editing needs them all.
  editable_ = ((mainMod::LoginHasRole(RoleTest::DbDdlAdmin, dbName_) &&
                mainMod::LoginHasRole(RoleTest::DbDataReader, dbName_)) ||
               mainMod::LoginHasRole(RoleTest::DbOwner, dbName_) ||
               bObjDmo::CanAlterObject(dbName_, name_, 0)) &&
              bObjDmo::IsDatabaseWritable(dbName_);
  if (!newTbl_) {
    std::shared_ptr<SQLDMO::Table> found;
    // An error here counts the same as a table that was not found.
    try {
      found = bObjDmo2::GetTable(server.get(), dbName_, whole, true);
    } catch (const SQLDMO::Error &) {
    }
    if (!found) {
      // Gone since it was listed: the designer makes a new one instead.
      newTbl_ = true;
      name_.clear();
    } else {
      // Takes over the owner and name as the server gives them, for the load below and the window
      // title.
      owner_ = found->Owner();
      name_ = found->Name();
    }
  }
  if (newTbl_ && firstTime) {
    askNewTable();
    return !cancelled_;
  }
  if (newTbl_) {
    // A new table not yet saved: its design stays as it is.
    return true;
  }
  try {
    design_ = schema::TableDesign::load(*server, dbName_, owner_, name_);
  } catch (const SQLDMO::Error &e) {
    mainMod::NormalCursor();
    mainMod::ShowError(this, e.Number(), e.Description());
    return false;
  }
  setWindowTitle(GetText(221) + QStringLiteral(" '") + owner_ + QLatin1Char('.') + name_ + QLatin1Char('\''));
  if (design_.table.system)
    editable_ = false;
  readUserTypes();
  return true;
}

void fTBDes::askNewTable() {
  setWindowTitle(GetText(18));
  const auto server = host::current()->server();
  QStringList groups;
  try {
    auto db = server->Databases().Item(dbName_);
    for (const auto &g : db->FileGroups()) {
      try {
        groups << g->Name();
      } catch (const SQLDMO::Error &) {
        // a filegroup that cannot be read is left out
      }
    }
  } catch (const SQLDMO::Error &) {
  }
  // Without an owner given, the login's user in this database becomes the owner, and dbo when that
  // is empty too.
  if (owner_.isEmpty()) {
    owner_ = bObjDmo::UserNameOfLogin(server->TrueLogin(), dbName_);
    if (owner_.isEmpty())
      owner_ = QStringLiteral("dbo");
  }
  mainMod::NormalCursor();
  fPwd prompt(this);
  prompt.SetCollFileGroups(groups);
  prompt.SetAction(static_cast<qint32>(PromptMode::NameWithFileGroup));
  prompt.setWindowTitle(GetText(18) + QStringLiteral(" ..."));
  prompt.SetStuff(QStringLiteral("Table_1"));
  prompt.exec();
  // Leaves before design_ is touched; readDesign reports the cancel to LoadTbl through cancelled_.
  if (!prompt.Confirm()) {
    cancelled_ = true;
    return;
  }
  name_ = prompt.Stuff();
  fileGroup_ = groups.isEmpty() ? QString() : prompt.FileGroup();
  design_ = schema::TableDesign::newTable(dbName_, owner_, name_, fileGroup_);
  // Set after newTable, whose result replaces the whole design and with it any list stored
  // earlier.
  design_.fileGroups = groups;
  readUserTypes();
}

void fTBDes::readUserTypes() {
  // A list already there is kept, which saves asking the server again.
  if (!design_.userTypes.isEmpty())
    return;
  const auto server = host::current()->server();
  if (!server)
    return;
  mainMod::WaitCursor busy;
  try {
    schema::TableDesign::loadLists(*server, design_);
  } catch (const SQLDMO::Error &) {
    // the type list offers the system types
  }
}

// Save and Script depend on editable_ alone. The buttons that open other windows need a table that
// exists on the server, so a new table has them off, as it has Alter. The number pairs given to
// has are the ones toolbarCommand opens, and the two places must agree.
void fTBDes::setButtons() {
  auto enable = [this](const char *key, bool on) { Button(QString::fromLatin1(key))->setEnabled(on); };
  const bool editable = editable_;
  enable("Save", editable);
  enable("Script", editable);
  auto &commands = host::CommandTable::get();
  if (newTbl_) {
    for (const char *k : {"Index", "Trigger", "Permission", "Dependencies", "Alter"})
      enable(k, false);
  } else {
    const QString whole = owner_ + QLatin1Char('.') + name_;
    enable("Index", editable && commands.has(300, 14));
    enable("Trigger", editable && commands.has(300, 15));
    enable("Permission",
           editable && mainMod::LoginHasRole(RoleTest::DbSecurityAdmin, dbName_) && commands.has(300, 11));
    enable("Dependencies", editable &&
                               (mainMod::LoginHasRole(RoleTest::DbSecurityAdmin, dbName_) ||
                                bObjDmo::CanAlterObject(dbName_, whole, 0)) &&
                               commands.has(300, 13));
    enable("Alter", true);
  }
  Button(QStringLiteral("Alter"))->setChecked(alter_);
}

void fTBDes::showOwner() {
  tOwner_->setText(tbdesOwnerText(owner_));
  tOwner_->setToolTip(owner_);
  // The owner can be picked only while the table is new, so the button disappears once it exists.
  for (QAction *a : tBar_->actions())
    if (a->objectName() == QLatin1String("cmdOwnerAction"))
      a->setVisible(newTbl_);
}

void fTBDes::chooseOwner() {
  if (!newTbl_ || Saving())
    return;
  QString chosen;
  {
    fLista list(this);
    {
      // The wait cursor covers only the filling of the list and ends with this block, before the
      // dialog waits for the user.
      mainMod::WaitCursor busy;
      list.LoadPossibleOwnerList(dbName_, owner_, name_, 510);
    }
    list.exec();
    if (list.Confirm())
      chosen = list.ModifiedOwner();
  }
  if (chosen.isEmpty())
    return;
  owner_ = chosen;
  // The design holds an owner of its own, which must follow owner_.
  design_.owner = chosen;
  showOwner();
}

// ---------------------------------------------------------------------------
// Toolbar

bool fTBDes::confirmLoseChanges() {
  // True means go on: either nothing is unsaved or the user accepted the loss.
  if (!dirty_)
    return true;
  return QMessageBox::question(this, mainMod::ExeBaseName(), GetText(239) + QLatin1Char('\n') + GetText(98),
                               QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok) == QMessageBox::Ok;
}

void fTBDes::openBy(int kind, int command) {
  if (!confirmLoseChanges())
    return;
  host::current()->open(kind, command, dbName_, {owner_ + QLatin1Char('.') + name_}, this);
}

void fTBDes::toolbarCommand(const QString &key) {
  // Comes before any command so that saving, scripting and the question about unsaved changes take
  // in the text still in an open editor.
  CommitPending();
  flex_->setFocus(Qt::OtherFocusReason);
  QAction *button = Button(key);
  if (!button || !button->isEnabled() || Saving())
    return;
  if (key == QLatin1String("End")) {
    close();
    return;
  }
  if (key == QLatin1String("Save"))
    Save();
  else if (key == QLatin1String("Alter"))
    alter_ = !alter_;
  else if (key == QLatin1String("Script"))
    showScript();
  else if (key == QLatin1String("Index")) {
    // Not done through openBy, because the design must be read again afterwards. That reading
    // drops unsaved edits, so it happens only when the user agreed to lose them.
    if (confirmLoseChanges()) {
      host::current()->open(300, 14, dbName_, {owner_ + QLatin1Char('.') + name_}, this);
      // The keys and indexes may have changed the columns.
      LoadTbl(false);
    }
  } else if (key == QLatin1String("Trigger"))
    openBy(300, 15);
  else if (key == QLatin1String("Permission"))
    openBy(300, 11);
  else if (key == QLatin1String("Dependencies"))
    openBy(300, 13);
  // Brings the button's check mark in line with alter_, which holds the state.
  if (QAction *a = Button(QStringLiteral("Alter")))
    a->setChecked(alter_);
}

void fTBDes::closeEvent(QCloseEvent *event) {
  if (Saving()) {
    // The save goes on: what it does is all or nothing, and its end must
    // be seen. Stop cancels it.
    mainMod::Beep();
    event->ignore();
    return;
  }
  // Must come before closeCheck, so that an edit still open counts as a change. A cancelled load
  // has nothing to keep and skips the check.
  CommitPending();
  if (!cancelled_ && !closeCheck()) {
    event->ignore();
    return;
  }
  // The host is told on every completed close of a named table, whether or not anything was saved,
  // since dirty_ is not looked at here.
  if (!name_.isEmpty() && !cancelled_)
    host::current()->objectsChanged(dbName_, host::Objects::Tables, name_);
  QWidget::closeEvent(event);
}
