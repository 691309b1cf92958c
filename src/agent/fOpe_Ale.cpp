// The operator and alert window: frame, grids and in-place editing. The
// operator's load and save are in fOpe_AleOperator.cpp, the alert's in
// fOpe_AleAlert.cpp.

#include "fOpe_Ale.h"

#include "JobMod.h"

#include "CellEditor.h"
#include "FlexEdit.h"
#include "Twips.h"
#include "bMask.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

using mainMod::GetText;

namespace agent {

namespace {

// Common setup of the window's grids. Qt's own cell editing is off because editing is done by
// CellEditor or by toggling pictures, and Tab leaves the grid instead of walking its cells.
QTableWidget *fOpeAleGrid(QWidget *parent, const QString &name) {
  auto *g = new QTableWidget(parent);
  g->setObjectName(name);
  g->setEditTriggers(QAbstractItemView::NoEditTriggers);
  g->setSelectionMode(QAbstractItemView::SingleSelection);
  g->setTabKeyNavigation(false);
  g->verticalHeader()->hide();
  g->setItemDelegate(new FlexEdit::PictureDelegate(g));
  return g;
}

} // namespace

// Builds no controls yet: the frame depends on the mode, which is known only when Action is
// called.
fOpe_Ale::fOpe_Ale(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fOpe_Ale"));
  setSizeGripEnabled(true);
}

fOpe_Ale::~fOpe_Ale() = default;

// Wants exactly two digits in each part and then checks the ranges. 23:59:59 passes; 24:00:00
// fails on the hour and 9:00:00 on the missing digit.
bool fOpe_Ale::IsValidTimeText(const QString &text) {
  static const QRegularExpression re(QStringLiteral("^(\\d\\d):(\\d\\d):(\\d\\d)$"));
  const auto m = re.match(text);
  return m.hasMatch() && m.captured(1).toInt() < 24 && m.captured(2).toInt() < 60 && m.captured(3).toInt() < 60;
}

// Pads the number to three digits and takes the caption from consecutive text numbers starting at
// 1769, so severity 7 gives "007 - " followed by text 1776. The message picker uses it for
// severities 0 to 25.
QString fOpe_Ale::SeverityText(int s) {
  return QStringLiteral("%1").arg(s, 3, 10, QLatin1Char('0')) + QStringLiteral(" - ") + GetText(1769 + s);
}

// Gives null for an index out of range and can also give null for a valid one, since a window
// builds only the second grid its mode needs.
QTableWidget *fOpe_Ale::Flex(int i) const { return i >= 0 && i < 3 ? flex_[i] : nullptr; }
QLineEdit *fOpe_Ale::tFlex() const { return editor_ ? editor_->TextBox() : nullptr; }
QComboBox *fOpe_Ale::cbo() const { return editor_ ? editor_->ListBox() : nullptr; }

QAction *fOpe_Ale::Button(const QString &key) const {
  // There is no toolbar until buildFrame has run; callers such as setSaveEnabled then simply find
  // no button.
  if (!tBar_)
    return nullptr;
  for (QAction *a : tBar_->actions())
    if (a->objectName() == key)
      return a;
  return nullptr;
}

// True while the text box is open over a row that holds an integer. eventFilter uses it to choose
// its own digit handling over the shared mask.
bool fOpe_Ale::numberEditing() const {
  const int r = flex_[0] ? flex_[0]->currentRow() : -1;
  return editor_->TextBox()->isVisible() && r >= 0 && r < int(rows_.size()) &&
         rows_[size_t(r)].row.kind() == CellEditKind::Integer;
}

// Grid 2 belongs to the alert, grid 1 to the operator. Code shared by both modes goes through here
// and must not index flex_ directly.
QTableWidget *fOpe_Ale::notifyGrid() const { return action_ == AlertMode ? flex_[2] : flex_[1]; }

void fOpe_Ale::showError(qint32 number, const QString &description) {
  // Errors can come up while a wait cursor is shown, so the normal one is restored before the
  // message box waits for the user.
  mainMod::NormalCursor();
  mainMod::Beep();
  mainMod::ShowInfo(this, GetText(1986) + QStringLiteral(": ") + QString::number(number) + QLatin1Char('\n') + description);
}

// ---------------------------------------------------------------- frame

void fOpe_Ale::buildFrame() {
  // Runs once for each window, from Action, with action_ already set, because the second tab is
  // built for that mode. The order matters: the grids come first, then the editor that works on
  // them, and last the filters that must see keys before the editor does.
  auto *lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  tBar_ = new QToolBar(this);
  tBar_->setObjectName(QStringLiteral("tBar"));
  const std::pair<const char *, int> buttons[] = {{"End", 997}, {"Save", 29}, {"Refresh", 6}, {"FitGrid", 687}};
  for (const auto &[key, text] : buttons) {
    QAction *a = tBar_->addAction(GetText(text).remove(QLatin1Char('&')));
    a->setObjectName(QLatin1String(key));
    a->setToolTip(GetText(text).remove(QLatin1Char('&')));
    const QString k = QLatin1String(key);
    // Each action passes its key to toolbar(), where all the buttons are handled.
    connect(a, &QAction::triggered, this, [this, k] { toolbar(k); });
  }
  lay->addWidget(tBar_);

  tStrip_ = new QTabWidget(this);
  tStrip_->setObjectName(QStringLiteral("tStrip"));
  auto *general = new QWidget(tStrip_);
  general->setObjectName(QStringLiteral("Frame(0)"));
  auto *gl = new QVBoxLayout(general);
  flex_[0] = fOpeAleGrid(general, QStringLiteral("Flex(0)"));
  gl->addWidget(flex_[0]);
  tStrip_->addTab(general, GetText(401));
  auto *second = new QWidget(tStrip_);
  if (action_ == AlertMode)
    buildAlertResponse(second);
  else
    buildOperatorNotifications(second);
  tStrip_->addTab(second, GetText(action_ == AlertMode ? 1755 : 2231));
  lay->addWidget(tStrip_, 1);
  // Connected after the tabs are added, because adding the first one emits currentChanged, and
  // tabChanged uses editor_, which is created only further down.
  connect(tStrip_, &QTabWidget::currentChanged, this, &fOpe_Ale::tabChanged);

  stBar_ = new QStatusBar(this);
  stBar_->setObjectName(QStringLiteral("stBar"));
  stBar_->setSizeGripEnabled(false);
  status_ = new QLabel(stBar_);
  stBar_->addWidget(status_, 1);
  lay->addWidget(stBar_);

  CellEditor::Options options;
  options.allowSpace = true; // names and messages have blanks
  editor_ = new CellEditor(this, options);
  editor_->TextBox()->setObjectName(QStringLiteral("tFlex"));
  editor_->ListBox()->setObjectName(QStringLiteral("cbo"));
  editor_->AddGrid(flex_[0]);
  // The callbacks from here on tie the editor to rows_. Their first argument is ignored because
  // only one grid is registered. The row index is used unchecked, so the grid and rows_ must keep
  // the same number of rows.
  editor_->RowCount = [this](int) { return int(rows_.size()); };
  editor_->RowAt = [this](int, int r) -> PropertyRow & { return rows_[size_t(r)].row; };
  editor_->EditTypeAt = [this](int, int r) { return rows_[size_t(r)].EditType; };
  editor_->LockedAt = [this](int, int r) { return rows_[size_t(r)].ReadOnly; };
  editor_->ListItemsAt = [this](int, int r) { return FillCellList(rows_[size_t(r)].ListId); };
  // Only the six begin and end times of an operator are checked here; other operator rows and all
  // alert rows are accepted as they are.
  editor_->Validate = [this](int, int r, QString &text) {
    if (action_ != OperatorMode)
      return true;
    const bool timeRow = r == oWorkdayBegin || r == oWorkdayEnd || r == oSaturdayBegin || r == oSaturdayEnd ||
                         r == oSundayBegin || r == oSundayEnd;
    return !timeRow || IsValidTimeText(text);
  };
  // Reacts to a value that other rows depend on. In an alert, alertListChosen deals with the row;
  // for an operator, a weekday changes the pager schedule, so the grid is drawn again. Nothing
  // happens while loading, when refillGrid itself is filling the cells.
  editor_->Dependencies = [this](int, int r) {
    if (loading_)
      return;
    if (action_ == AlertMode) {
      alertListChosen(r);
    } else if (r == oMonday || r == oTuesday || r == oWednesday || r == oThursday || r == oFriday || r == oSaturday ||
               r == oSunday) {
      ApplyPagerSchedule();
      refillGrid();
    }
  };
  editor_->Committed = [this](int, int r) {
    if (loading_)
      return;
    setSaveEnabled(true);
    // The pager address affects the schedule rows as well. The text box is hidden first so that it
    // does not stay on top of a grid that is being refilled.
    if (action_ == OperatorMode && r == oPager) {
      editor_->TextBox()->hide();
      ApplyPagerSchedule();
      refillGrid();
    }
  };
  // The editor can only turn Save on; a request to turn it off is ignored. Action turns it off
  // after a load.
  editor_->SaveEnabled = [this](bool on) {
    if (on && !loading_)
      setSaveEnabled(true);
  };
  editor_->DoubleClick = [this](int, int r) {
    if (action_ != AlertMode || rows_[size_t(r)].ReadOnly)
      return;
    // Two alert rows have an action of their own on a double click: the error number opens the
    // message picker and the count row resets the count. Space and F2 do the same in eventFilter.
    if (r == aError)
      PickMessage();
    else if (r == aReset)
      ResetAlertCount();
  };
  // After the editor's own filters, so that this one sees the keys first.
  flex_[0]->installEventFilter(this);
  editor_->TextBox()->installEventFilter(this);
  // A list with nothing to choose does not stay open after a double click.
  connect(flex_[0], &QTableWidget::cellDoubleClicked, this, [this](int row) {
    if (action_ == AlertMode && row >= 0 && row < int(rows_.size()) && rows_[size_t(row)].EditType == RowEditType::List &&
        FillCellList(rows_[size_t(row)].ListId).isEmpty())
      editor_->ListBox()->hide();
  });
  connect(flex_[0], &QTableWidget::currentCellChanged, this, [this](int row) {
    // The status bar repeats the caption of the current property.
    if (row >= 0 && row < int(rows_.size()))
      status_->setText(rows_[size_t(row)].row.Caption);
  });
  QTableWidget *ng = notifyGrid();
  ng->installEventFilter(this);
  // Columns 2 to 4 are the three notification methods, so column - 2 is the method index 0 to 2.
  // Columns 0 and 1 hold the marker and the name and do not toggle.
  connect(ng, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
    if (column >= 2 && column <= 4)
      toggleNotification(row, column - 2);
  });
  connect(ng, &QTableWidget::currentCellChanged, this, [this, ng](int row, int column, int oldRow) {
    // A property edit still open is committed before the user works in this grid.
    editor_->CommitCellEdit();
    if (row < 0 || column < 0)
      return;
    // The old row is checked against the row count because the grid may have been refilled with
    // fewer rows since.
    if (oldRow >= 0 && oldRow < ng->rowCount() && oldRow != row && ng->item(oldRow, 0))
      ng->item(oldRow, 0)->setData(FlexEdit::PictureRole, 0);
    if (ng->item(row, 0))
      FlexEdit::SetCellPicture(ng, row, 0, FlexEdit::PicRowMarker, Qt::AlignCenter);
    const QString name = ng->item(row, 1) ? ng->item(row, 1)->text() : QString();
    const QString head = ng->horizontalHeaderItem(column) ? ng->horizontalHeaderItem(column)->text() : QString();
    status_->setText(name + QStringLiteral(" - ") + head);
  });
}

void fOpe_Ale::buildAlertResponse(QWidget *frame) {
  // Lays out the alert's response from top to bottom: job, operators to notify, what to include,
  // additional message and delay. Its controls report changes through responseChanged, which turns
  // Save on.
  frame->setObjectName(QStringLiteral("Frame(2)"));
  auto *lay = new QVBoxLayout(frame);
  auto *jobLine = new QHBoxLayout;
  chkJob_ = new QCheckBox(GetText(1812), frame);
  chkJob_->setObjectName(QStringLiteral("chkJob"));
  cboJob_ = new QComboBox(frame);
  cboJob_->setObjectName(QStringLiteral("cboJob"));
  // Off until chkJob is ticked; the list has a meaning only together with that box.
  cboJob_->setEnabled(false);
  jobLine->addWidget(chkJob_);
  jobLine->addWidget(cboJob_, 1);
  lay->addLayout(jobLine);
  flex_[2] = fOpeAleGrid(frame, QStringLiteral("Flex(2)"));
  lay->addWidget(flex_[2], 1);
  auto *include = new QHBoxLayout;
  const QString captions[3] = {GetText(1811), GetText(1705), QStringLiteral("Net Send")};
  for (int i = 0; i < 3; ++i) {
    chkAlertNotify_[i] = new QCheckBox(captions[i], frame);
    chkAlertNotify_[i]->setObjectName(QStringLiteral("chkAlertNotify(%1)").arg(i));
    include->addWidget(chkAlertNotify_[i], i == 0 ? 1 : 0);
    // clicked is sent for the user's action and not for setChecked, so filling the controls from
    // code does not count as a change. The same holds for textEdited and activated below.
    connect(chkAlertNotify_[i], &QCheckBox::clicked, this, &fOpe_Ale::responseChanged);
  }
  lay->addLayout(include);
  lblAlert_[0] = new QLabel(GetText(1813), frame);
  lblAlert_[0]->setObjectName(QStringLiteral("lblAlert(0)"));
  lay->addWidget(lblAlert_[0]);
  txtAdditional_ = new QPlainTextEdit(frame);
  txtAdditional_->setObjectName(QStringLiteral("txtAdditional"));
  txtAdditional_->setMaximumHeight(Twips::ToPixels(900));
  txtAdditional_->installEventFilter(this);
  lay->addWidget(txtAdditional_);
  auto *delay = new QHBoxLayout;
  for (int i = 0; i < 2; ++i) {
    // Label 0 belongs to the additional message, so the labels of the two interval boxes are
    // shifted by one: tInterval 0 goes with lblAlert 1, tInterval 1 with lblAlert 2.
    lblAlert_[i + 1] = new QLabel(GetText(i == 0 ? 1814 : 1815), frame);
    lblAlert_[i + 1]->setObjectName(QStringLiteral("lblAlert(%1)").arg(i + 1));
    tInterval_[i] = new QLineEdit(frame);
    tInterval_[i]->setObjectName(QStringLiteral("tInterval(%1)").arg(i));
    tInterval_[i]->setMaxLength(3);
    tInterval_[i]->setAlignment(Qt::AlignRight);
    tInterval_[i]->setMaximumWidth(Twips::ToPixels(700));
    tInterval_[i]->installEventFilter(this);
    mainMod::InstallContextMenuBlock(tInterval_[i]);
    connect(tInterval_[i], &QLineEdit::textEdited, this, &fOpe_Ale::responseChanged);
    delay->addWidget(lblAlert_[i + 1]);
    delay->addWidget(tInterval_[i]);
  }
  delay->addStretch(1);
  lay->addLayout(delay);
  // Ticking picks the first job if none is chosen; unticking clears the choice. setCurrentIndex
  // does not emit activated, so the change is reported here.
  connect(chkJob_, &QCheckBox::clicked, this, [this](bool on) {
    cboJob_->setEnabled(on);
    if (on && cboJob_->currentIndex() < 0 && cboJob_->count() > 0)
      cboJob_->setCurrentIndex(0);
    if (!on)
      cboJob_->setCurrentIndex(-1);
    responseChanged();
  });
  connect(cboJob_, &QComboBox::activated, this, &fOpe_Ale::responseChanged);
}

void fOpe_Ale::buildOperatorNotifications(QWidget *frame) {
  frame->setObjectName(QStringLiteral("Frame(1)"));
  auto *lay = new QVBoxLayout(frame);
  // Ticked, the grid shows lines_, which can be edited; unticked, it shows the operator's jobs
  // from jobLines_, read-only. fillNotifyGrid and toggleNotification both test this box and must
  // agree on it.
  chkType_ = new QCheckBox(GetText(2232), frame);
  chkType_->setObjectName(QStringLiteral("chkType"));
  lay->addWidget(chkType_);
  flex_[1] = fOpeAleGrid(frame, QStringLiteral("Flex(1)"));
  lay->addWidget(flex_[1], 1);
  connect(chkType_, &QCheckBox::clicked, this, [this] {
    if (!loading_)
      fillNotifyGrid();
  });
}

void fOpe_Ale::responseChanged() {
  if (!loading_)
    setSaveEnabled(true);
}

void fOpe_Ale::setSaveEnabled(bool on) {
  if (QAction *a = Button(QStringLiteral("Save")))
    a->setEnabled(on);
}

void fOpe_Ale::Action(qint32 iVal) {
  // Entry point for opening the window and also for Refresh. The mode must stay the same over the
  // life of a window, because the frame is built only on the first call.
  action_ = iVal;
  errLoading_ = false;
  if (!prepared_) {
    prepared_ = true;
    buildFrame();
    resize(Twips::ToPixels(action_ == AlertMode ? 9000 : 8400), Twips::ToPixels(6400));
    // The starting size is also the smallest one allowed.
    setMinimumSize(size());
    mainMod::CenterForm(this);
  }
  if (action_ == AlertMode) {
    setProperty("HelpContextID", 600);
    // The counters are needed before the alert itself is loaded. On failure errLoading_ stays set,
    // which keeps showEvent and resizeEvent away from grids that were not filled.
    if (!LoadPerfCounters()) {
      errLoading_ = true;
      return;
    }
    // An empty stuff_ gives the caption without a name; otherwise the name replaces 1%.
    setWindowTitle(stuff_.isEmpty() ? GetText(2111) : mainMod::ReplaceTokens(GetText(1810), {QStringLiteral("1%")}, {stuff_}));
    LoadAlert();
  } else {
    setProperty("HelpContextID", 601);
    setWindowTitle(stuff_.isEmpty() ? GetText(2110) : mainMod::ReplaceTokens(GetText(2230), {QStringLiteral("1%")}, {stuff_}));
    LoadOperator();
  }
  // Done last, so that anything the load did to the controls leaves Save off. After a failed load
  // the button is left as it is.
  if (!errLoading_)
    setSaveEnabled(false);
}

void fOpe_Ale::toolbar(const QString &key) {
  // An open editor is only closed by the click.
  const bool editing = editor_->TextBox()->isVisible() || editor_->ListBox()->isVisible();
  // Whether an editor was open is read before this call, since committing may hide it. With a cell
  // open, the first click on Save therefore only commits the value and a second one saves.
  editor_->CommitCellEdit();
  if (editing)
    return;
  if (key == QLatin1String("End")) {
    close();
  } else if (key == QLatin1String("Save")) {
    if (!Button(key)->isEnabled())
      return;
    // Both saves report success; only then does the window return to the first tab, so after a
    // failure the user stays where he was.
    const bool ok = action_ == AlertMode ? SaveAlert() : SaveOperator();
    if (ok)
      tStrip_->setCurrentIndex(0);
  } else if (key == QLatin1String("Refresh")) {
    mainMod::WaitCursor wait;
    const bool save = Button(QStringLiteral("Save"))->isEnabled();
    // Loads again in the same mode; prepared_ is set, so the frame and its connections are not
    // built a second time.
    Action(action_);
    Q_UNUSED(save);
  } else if (key == QLatin1String("FitGrid")) {
    fitGrids();
  }
}

void fOpe_Ale::fitGrids() {
  // Captions take half the grid (two thirds for an operator), the values the rest.
  QTableWidget *g = flex_[0];
  const int w = g->viewport()->width();
  // With a viewport of 600 and a marker column of 20, the caption column gets 300 for an alert and
  // 400 - 20 = 380 for an operator.
  g->setColumnWidth(1, action_ == AlertMode ? w / 2 : w * 2 / 3 - g->columnWidth(0));
  FlexEdit::FitColumn(g, 2, Twips::FromPixels(qMin(g->columnWidth(2), w / 4)));
  QTableWidget *n = notifyGrid();
  // On a tab that is not in front the grid is skipped; tabChanged calls this again when the tab
  // comes up.
  if (n && n->isVisible()) {
    // Each method a sixth of the grid, at least as wide as its header.
    const int nw = n->viewport()->width();
    // With a width of 600 and a marker column of 20, a method column gets 100 - 6 = 94, each
    // giving up a third of the marker. A header that needs more than that, with 20 to spare, wins.
    for (int c = 2; c <= 4; ++c) {
      const QString head = n->horizontalHeaderItem(c) ? n->horizontalHeaderItem(c)->text() : QString();
      n->setColumnWidth(c, qMax(nw / 6 - n->columnWidth(0) / 3, n->fontMetrics().horizontalAdvance(head) + 20));
    }
    FlexEdit::FitColumn(n, 1, Twips::FromPixels(n->columnWidth(2)));
  }
}

void fOpe_Ale::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  if (!errLoading_) {
    // The viewports have their real width only once the window is shown. tabChanged then sets the
    // focus and the status text for the tab in front.
    fitGrids();
    tabChanged(tStrip_->currentIndex());
  }
}

void fOpe_Ale::resizeEvent(QResizeEvent *event) {
  QDialog::resizeEvent(event);
  // Resize events also come before the frame exists, when the grids are still null, and from the
  // resize in Action while the window is hidden.
  if (prepared_ && !errLoading_ && isVisible())
    fitGrids();
}

void fOpe_Ale::tabChanged(int index) {
  // An open edit belongs to the first tab, so it is committed before the user goes on with the
  // other one.
  editor_->CommitCellEdit();
  fitGrids();
  const int r = flex_[0]->currentRow();
  if (index == 0 && r >= 0 && r < int(rows_.size()))
    status_->setText(rows_[size_t(r)].row.Caption);
  if (index == 0)
    flex_[0]->setFocus();
  else if (action_ == AlertMode)
    chkJob_->setFocus();
  else
    chkType_->setFocus();
}

void fOpe_Ale::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_Tab && (event->modifiers() & Qt::ControlModifier)) {
    // Steps to the next tab and wraps from the last to the first.
    tStrip_->setCurrentIndex((tStrip_->currentIndex() + 1) % tStrip_->count());
    return;
  }
  // Esc does not close the window: End does.
  if (event->key() == Qt::Key_Escape)
    return;
  QDialog::keyPressEvent(event);
}

// Handles keys for four places: the alert's property grid, the editor's text box on number rows,
// the notification grid and the interval boxes. Returning true ends the event here, so the
// editor's filters and the control itself do not see that key.
bool fOpe_Ale::eventFilter(QObject *obj, QEvent *event) {
  if (event->type() == QEvent::KeyPress) {
    auto *ke = static_cast<QKeyEvent *>(event);
    if (obj == flex_[0] && action_ == AlertMode) {
      // The Error row's picker and the Reset count button take Space and F2.
      const int r = flex_[0]->currentRow();
      const bool opens = ke->key() == Qt::Key_Space || ke->key() == Qt::Key_F2;
      // The key is swallowed even when the row is read-only, so that it cannot open a normal cell
      // editor there.
      if (r >= 0 && opens && (r == aError || r == aReset)) {
        if (!rows_[size_t(r)].ReadOnly)
          r == aError ? PickMessage() : ResetAlertCount();
        return true;
      }
      // A number typed on a number row replaces the old one.
      if (r >= 0 && rows_[size_t(r)].row.kind() == CellEditKind::Integer && !rows_[size_t(r)].ReadOnly &&
          ke->text().size() == 1 && ke->text()[0].isDigit() && flex_[0]->item(r, 2))
        flex_[0]->item(r, 2)->setText(QString());
      // A list with nothing to choose does not open.
      const int code = bMask::CharCodeOf(ke);
      // F2 or a typed character would open the list. Esc (27), Enter (13) and Tab (9) are left out
      // because they must keep their usual effect.
      const bool listKey = ke->key() == Qt::Key_F2 || (code != 0 && code != 27 && code != 13 && code != 9);
      if (r >= 0 && listKey && rows_[size_t(r)].EditType == RowEditType::List && !rows_[size_t(r)].ReadOnly &&
          FillCellList(rows_[size_t(r)].ListId).isEmpty())
        return true;
    }
    if (obj == editor_->TextBox() && numberEditing()) {
      // Number rows take digits where the caret is (the shared integer mask
      // types over the thousands separator: "1,000" and "80" made 80000).
      QLineEdit *box = editor_->TextBox();
      const QString t = ke->text();
      if (ke->key() == Qt::Key_Backspace) {
        box->backspace();
        return true;
      }
      if (ke->key() == Qt::Key_Delete) {
        box->del();
        return true;
      }
      // Combinations with Ctrl pass through, so the shortcuts of the text box go on working.
      if (t.size() == 1 && t[0].isPrint() && !(ke->modifiers() & Qt::ControlModifier)) {
        // A full box still takes a digit when text is selected, because insert replaces the
        // selection. Anything that is not a digit beeps and is dropped.
        if (t[0].isDigit() && (box->maxLength() <= 0 || box->text().size() < box->maxLength() || box->hasSelectedText()))
          box->insert(t);
        else
          mainMod::Beep();
        return true;
      }
    }
    if (obj == notifyGrid()) {
      const int code = bMask::CharCodeOf(ke);
      if (ke->key() == Qt::Key_F2 || code == 32) {
        const int c = notifyGrid()->currentColumn();
        // Space and F2 toggle only in the method columns, but are consumed in the others too.
        if (c >= 2 && c <= 4)
          toggleNotification(notifyGrid()->currentRow(), c - 2);
        return true;
      }
    }
    // Tab and Backtab are let through to move the focus. Enter and Esc are swallowed, and
    // Backspace is left to the box, whose textEdited reports the change.
    if ((obj == tInterval_[0] || obj == tInterval_[1]) && ke->key() != Qt::Key_Tab && ke->key() != Qt::Key_Backtab) {
      int code = bMask::CharCodeOf(ke);
      if (code == 13 || code == 27)
        return true;
      if (code != 0 && code != 8) {
        bMask::IntegerKeyPress(static_cast<QLineEdit *>(obj), code);
        // The mask enters the digit in place of the box's own key handling, so the change is
        // reported directly instead of relying on textEdited.
        responseChanged();
        return true;
      }
    }
  } else if (event->type() == QEvent::FocusIn) {
    if (obj == txtAdditional_) {
      status_->setText(lblAlert_[0]->text());
      responseChanged();
    } else if (obj == tInterval_[0] || obj == tInterval_[1]) {
      status_->setText(lblAlert_[obj == tInterval_[0] ? 1 : 2]->text());
      static_cast<QLineEdit *>(obj)->setCursorPosition(0);
    }
  }
  return QDialog::eventFilter(obj, event);
}

// ---------------------------------------------------------------- grids

void fOpe_Ale::refillGrid() {
  // Redraws the property grid from rows_ while keeping the user's place: current row, first
  // visible row and column widths are read before the fill and put back after it.
  QTableWidget *g = flex_[0];
  const int row = g->currentRow();
  const int top = g->rowAt(0);
  const int w1 = g->columnWidth(1), w2 = g->columnWidth(2);
  // The old value is restored at the end rather than set to false, because this may run inside a
  // load that still needs the flag. While it is set, the editor's callbacks neither turn Save on
  // nor start another refill.
  const bool wasLoading = loading_;
  loading_ = true;
  editor_->FillGrid(0, GetText(16), GetText(58));
  if (w1 > 0 && g->isVisible()) {
    g->setColumnWidth(1, w1);
    g->setColumnWidth(2, w2);
  }
  loading_ = wasLoading;
  if (g->isVisible())
    fitGrids();
  // rowAt(0) gives -1 for an empty grid, and then there is nothing to scroll back to.
  if (top >= 0)
    g->scrollToItem(g->item(top, 2), QAbstractItemView::PositionAtTop);
  if (row >= 0 && row < g->rowCount())
    g->setCurrentCell(row, 2);
}

void fOpe_Ale::fillNotifyGrid() {
  QTableWidget *g = notifyGrid();
  // An operator's grid has two sources, jobLines_ and lines_; an alert uses lines_ alone. The row
  // numbers of the grid are indexes into the chosen list.
  const bool jobsView = action_ == OperatorMode && !chkType_->isChecked();
  g->clear();
  g->setColumnCount(5);
  g->setHorizontalHeaderLabels({QString(), action_ == AlertMode ? GetText(1820) : GetText(200),
                                QStringLiteral("e-Mail"), GetText(1705), QStringLiteral("Net Send")});
  // A grid on a tab not shown yet takes the property grid's width.
  const int w = qMax(g->isVisible() ? g->viewport()->width() : flex_[0]->viewport()->width(), Twips::ToPixels(4000));
  g->setColumnWidth(0, Twips::ToPixels(300));
  g->setColumnWidth(1, w / 2);
  // With w = 600 and 20 pixels for 300 twips, each method column gets 100 - 6 = 94. fitGrids
  // refines this once the grid is visible.
  for (int c = 2; c <= 4; ++c)
    g->setColumnWidth(c, w / 6 - Twips::ToPixels(300) / 3);
  const int n = jobsView ? int(jobLines_.size()) : int(lines_.size());
  g->setRowCount(n);
  for (int r = 0; r < n; ++r) {
    auto *marker = new QTableWidgetItem;
    marker->setFlags(Qt::ItemIsEnabled);
    g->setItem(r, 0, marker);
    auto *name = new QTableWidgetItem(jobsView ? jobLines_[r].JobName : lines_[r].Name);
    name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    g->setItem(r, 1, name);
    // Method m sits in column m + 2, after the marker and the name.
    for (int m = 0; m < 3; ++m) {
      auto *cell = new QTableWidgetItem(jobsView ? jobLines_[r].Levels[m] : QString());
      cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      g->setItem(r, m + 2, cell);
      // The jobs view shows its levels as text and is locked throughout. Otherwise a tick shows
      // the state, and a method disabled for that operator or alert is locked but still shows its
      // tick.
      if (jobsView) {
        FlexEdit::SetCellLocked(g, r, m + 2, true);
      } else {
        FlexEdit::SetCellPicture(g, r, m + 2, lines_[r].Methods[m] ? FlexEdit::PicCheckTicked : FlexEdit::PicCheckEmpty,
                                 Qt::AlignCenter);
        if (lines_[r].Disabled[m])
          FlexEdit::SetCellLocked(g, r, m + 2, true);
      }
    }
    if (jobsView)
      FlexEdit::SetCellLocked(g, r, 1, true);
  }
  mainMod::FixGridHeader(g);
  // Making a cell current fires the handler from buildFrame, which sets the row marker and the
  // status text, so this comes after the cells and headers are there.
  if (n > 0)
    g->setCurrentCell(0, 2);
}

void fOpe_Ale::toggleNotification(int line, int method) {
  // Also covers an empty grid, where the keyboard path passes a current row of -1.
  if (line < 0 || line >= lines_.size() || method < 0 || method > 2)
    return;
  if (action_ == OperatorMode && !chkType_->isChecked())
    return; // the jobs view is read-only
  NotificationRow &n = lines_[line];
  if (n.Disabled[size_t(method)])
    return;
  // The flag in lines_ is the real state and the picture only follows it, so both change together.
  // Locked methods have already been turned away above.
  n.Methods[size_t(method)] = !n.Methods[size_t(method)];
  FlexEdit::SetCellPicture(notifyGrid(), line, method + 2,
                           n.Methods[size_t(method)] ? FlexEdit::PicCheckTicked : FlexEdit::PicCheckEmpty, Qt::AlignCenter);
  setSaveEnabled(true);
}

} // namespace agent
