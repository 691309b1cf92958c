/*
 * A five-page wizard that copies a table or view to a file, or a file into a table, by bulk copy.
 * The pages ask for the direction and connection, the object and data file, the options and the
 * column format, and the last one shows the log. showStep prepares a page when it is entered going
 * forward and keeps its content when going back, while next and previous check the input and skip
 * the format page unless a custom format is chosen. The choices gather in import_, db_, object_
 * and rows_, and runTransfer copies them into a BulkCopy that a LongWork runs. While it runs,
 * navigation and closing are refused.
 */
#include "fBCP.h"

#include "DmoBulkCopy.h"
#include "DmoDatabase.h"
#include "DmoError.h"
#include "INIbas.h"
#include "LongWork.h"
#include "SQLServer.h"
#include "WindowHost.h"
#include "bObjDmo2.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

using mainMod::GetText;

namespace {

// The types offered in the format grid. A column whose type is not in this list gets a box with
// nothing selected, and readFormatGrid then leaves the type of its row alone.
const char *const kBcpTypes[] = {"bit",      "binary",        "char",     "datetime",   "decimal", "float",
                                 "image",    "int",           "money",    "nchar",      "numeric", "ntext",
                                 "nvarchar", "real",          "smalldatetime", "smallint", "smallmoney", "sysname",
                                 "timestamp", "tinyint",      "text",     "uniqueidentifier", "varbinary", "varchar"};

// Ten characters are just enough for the upper limit, 2147483647.
QLineEdit *bcpNumberBox(QWidget *parent, const char *name) {
  auto *e = new QLineEdit(parent);
  e->setObjectName(QLatin1String(name));
  e->setMaxLength(10);
  e->setValidator(new QIntValidator(0, 2147483647, e));
  return e;
}

// The boxes may hold grouped digits, as the batch size does when showStep fills it in, and toInt
// does not accept them: "1,000" becomes 1000 once the separator is gone. An empty or unreadable
// text gives 0, which runTransfer takes as not set for the last row and the batch size.
qint32 bcpNumber(const QLineEdit *e) {
  QString t = e->text();
  t.remove(QLocale().groupSeparator());
  return t.trimmed().toInt();
}

// Splits at the first dot, as bcpNameOf does, so the two always fit together: dbo.a.b gives the
// owner dbo and the name a.b. Without a dot the owner is dbo.
QString bcpOwnerOf(const QString &object) {
  const int dot = int(object.indexOf(QLatin1Char('.')));
  return dot < 0 ? QStringLiteral("dbo") : object.left(dot);
}

QString bcpNameOf(const QString &object) {
  const int dot = int(object.indexOf(QLatin1Char('.')));
  return dot < 0 ? object : object.mid(dot + 1);
}

} // namespace

// Builds all the pages and buttons before the first showStep, which writes to the caption and,
// through updateNav, to the buttons. The position of a page in the stack is the step number used
// in showStep's switch.
fBCP::fBCP(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fBCP"));
  auto *lay = new QVBoxLayout(this);
  pages_ = new QStackedWidget(this);
  for (int i = 0; i < 5; ++i) {
    auto *page = new QWidget(pages_);
    page->setObjectName(QStringLiteral("Step%1").arg(i));
    pages_->addWidget(page);
  }
  buildStep0(pages_->widget(0));
  buildStep1(pages_->widget(1));
  buildStep2(pages_->widget(2));
  buildStep3(pages_->widget(3));
  buildStep4(pages_->widget(4));
  lay->addWidget(pages_, 1);
  auto *navs = new QHBoxLayout;
  navs->addStretch(1);
  // The buttons are numbered from 1, so the first entry only fills the place of index 0.
  const int texts[] = {0, 997, 110, 111, 112};
  for (int i = 1; i <= 4; ++i) {
    nav_[i] = new QPushButton(GetText(texts[i]), this);
    nav_[i]->setObjectName(QStringLiteral("cmdNav%1").arg(i));
    // Without this, Enter in a text field of the dialog could press one of the buttons.
    nav_[i]->setAutoDefault(false);
    navs->addWidget(nav_[i]);
  }
  lay->addLayout(navs);
  connect(nav_[1], &QPushButton::clicked, this, [this] {
    if (!isRunning())
      close();
  });
  connect(nav_[2], &QPushButton::clicked, this, &fBCP::previous);
  connect(nav_[3], &QPushButton::clicked, this, &fBCP::next);
  connect(nav_[4], &QPushButton::clicked, this, &fBCP::done);
  resize(640, 480);
  setMinimumSize(600, 440);
  showStep(0, 2);
}

fBCP::~fBCP() = default;

// work_ is empty until the first transfer is started.
bool fBCP::isRunning() const {
  return work_ && work_->isRunning();
}

QPushButton *fBCP::navButton(int index) const {
  return index >= 1 && index <= 4 ? nav_[index] : nullptr;
}

QString fBCP::logText() const {
  return log_->toPlainText();
}

void fBCP::buildStep0(QWidget *page) {
  auto *lay = new QVBoxLayout(page);
  auto *conn = new QGroupBox(GetText(180), page);
  auto *form = new QGridLayout(conn);
  useThis_ = new QCheckBox(GetText(181), conn);
  useThis_->setObjectName(QStringLiteral("chkUseThis"));
  useThis_->setChecked(true);
  trusted_ = new QCheckBox(GetText(0), conn);
  trusted_->setObjectName(QStringLiteral("chkTrusted"));
  user_ = new QLineEdit(conn);
  user_->setObjectName(QStringLiteral("txtUser"));
  user_->setMaxLength(20);
  password_ = new QLineEdit(conn);
  password_->setObjectName(QStringLiteral("txtPassword"));
  password_->setMaxLength(20);
  password_->setEchoMode(QLineEdit::Password);
  servers_ = new QComboBox(conn);
  servers_->setObjectName(QStringLiteral("cboServer"));
  servers_->setEditable(true);
  if (auto srv = host::current()->server())
    servers_->addItem(srv->Name());
  form->addWidget(useThis_, 0, 0, 1, 2);
  form->addWidget(trusted_, 1, 0, 1, 2);
  form->addWidget(new QLabel(GetText(200), conn), 2, 0);
  form->addWidget(servers_, 2, 1);
  form->addWidget(new QLabel(QStringLiteral("Login"), conn), 3, 0);
  form->addWidget(user_, 3, 1);
  form->addWidget(new QLabel(QStringLiteral("Password"), conn), 4, 0);
  form->addWidget(password_, 4, 1);
  // The connection fields count only when the explorer's connection is not used. The loop sets all
  // four alike, and the lines after it then switch the login and password off again for a trusted
  // connection, so they must come last.
  auto connectionControls = [this] {
    const bool own = !useThis_->isChecked();
    for (QWidget *w : {static_cast<QWidget *>(trusted_), static_cast<QWidget *>(user_),
                       static_cast<QWidget *>(password_), static_cast<QWidget *>(servers_)})
      w->setEnabled(own);
    user_->setEnabled(own && !trusted_->isChecked());
    password_->setEnabled(own && !trusted_->isChecked());
  };
  connect(useThis_, &QCheckBox::toggled, this, connectionControls);
  connect(trusted_, &QCheckBox::toggled, this, connectionControls);
  // The box was checked before the signals were connected, so the first state has to be set by
  // hand.
  connectionControls();
  auto *dir = new QGroupBox(GetText(182), page);
  auto *dl = new QHBoxLayout(dir);
  importButton_ = new QPushButton(GetText(196), dir);
  importButton_->setObjectName(QStringLiteral("cmdImport"));
  exportButton_ = new QPushButton(GetText(197), dir);
  exportButton_->setObjectName(QStringLiteral("cmdExport"));
  importButton_->setCheckable(true);
  exportButton_->setCheckable(true);
  // Makes the two checkable buttons act as a pair in which one stays pressed.
  importButton_->setAutoExclusive(true);
  exportButton_->setAutoExclusive(true);
  importButton_->setChecked(true);
  importButton_->setAutoDefault(false);
  exportButton_->setAutoDefault(false);
  dl->addWidget(importButton_);
  dl->addWidget(exportButton_);
  connect(importButton_, &QPushButton::clicked, this, [this] {
    import_ = true;
    setCaption();
  });
  connect(exportButton_, &QPushButton::clicked, this, [this] {
    import_ = false;
    setCaption();
  });
  lay->addWidget(conn);
  lay->addWidget(dir);
  lay->addStretch(1);
}

void fBCP::buildStep1(QWidget *page) {
  auto *lay = new QVBoxLayout(page);
  lay->addWidget(new QLabel(GetText(183), page));
  tree_ = new QTreeWidget(page);
  tree_->setObjectName(QStringLiteral("tvObjects"));
  tree_->setHeaderHidden(true);
  lay->addWidget(tree_, 1);
  selected_ = new QLabel(GetText(115), page);
  selected_->setObjectName(QStringLiteral("lblSelected"));
  lay->addWidget(selected_);
  auto *row = new QHBoxLayout;
  row->addWidget(new QLabel(GetText(184), page));
  dataFile_ = new QLineEdit(page);
  dataFile_->setObjectName(QStringLiteral("txtDataFile"));
  row->addWidget(dataFile_, 1);
  auto *browse = new QPushButton(QStringLiteral(".."), page);
  browse->setObjectName(QStringLiteral("cmdBrowseData"));
  browse->setAutoDefault(false);
  browse->setMaximumWidth(32);
  row->addWidget(browse);
  lay->addLayout(row);
  connect(browse, &QPushButton::clicked, this, [this] {
    // An import needs a file that exists, while an export may name a new one.
    const QString f = import_ ? QFileDialog::getOpenFileName(this, GetText(184), dataFile_->text())
                              : QFileDialog::getSaveFileName(this, GetText(184), dataFile_->text());
    if (!f.isEmpty())
      dataFile_->setText(f);
  });
  connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *it) { treeClicked(it); });
  // Covers moves by keyboard as well as by mouse. A mouse click can reach treeClicked through both
  // signals, which does no harm as it only sets the same values again. The item is null when the
  // tree is emptied.
  connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *it) {
    if (it)
      treeClicked(it);
  });
}

void fBCP::buildStep2(QWidget *page) {
  auto *lay = new QHBoxLayout(page);
  auto *opts = new QGroupBox(QStringLiteral("Options"), page);
  auto *of = new QFormLayout(opts);
  maxErrors_ = bcpNumberBox(opts, "txtMaxErrors");
  firstRow_ = bcpNumberBox(opts, "txtFirstRow");
  lastRow_ = bcpNumberBox(opts, "txtLastRow");
  batch_ = bcpNumberBox(opts, "txtBatch");
  of->addRow(GetText(185), maxErrors_);
  of->addRow(GetText(186), firstRow_);
  of->addRow(GetText(187), lastRow_);
  of->addRow(GetText(188), batch_);
  identity_ = new QCheckBox(GetText(189), opts);
  identity_->setObjectName(QStringLiteral("chkIdentity"));
  sql6x_ = new QCheckBox(GetText(190), opts);
  sql6x_->setObjectName(QStringLiteral("chk6x"));
  truncateLog_ = new QCheckBox(QStringLiteral("Truncate Log on Import"), opts);
  truncateLog_->setObjectName(QStringLiteral("chkTruncateLog"));
  of->addRow(identity_);
  of->addRow(sql6x_);
  of->addRow(truncateLog_);
  auto *info = new QGroupBox(QStringLiteral("File Info"), page);
  auto *inf = new QFormLayout(info);
  format_ = new QComboBox(info);
  format_->setObjectName(QStringLiteral("cboFormat"));
  // The order of these entries must match formats[] in runTransfer, which is indexed by the
  // current entry.
  format_->addItems({GetText(202), GetText(203), GetText(204), GetText(205)});
  inf->addRow(GetText(191), format_);
  formatFile_ = new QLineEdit(info);
  formatFile_->setObjectName(QStringLiteral("txtFormatFile"));
  inf->addRow(GetText(109), formatFile_);
  fromTable_ = new QCheckBox(GetText(192), info);
  fromTable_->setObjectName(QStringLiteral("chkFromTable"));
  inf->addRow(fromTable_);
  errorFile_ = new QLineEdit(QStringLiteral("errormsg.log"), info);
  errorFile_->setObjectName(QStringLiteral("txtErrorFile"));
  inf->addRow(GetText(193), errorFile_);
  lay->addWidget(opts);
  lay->addWidget(info, 1);
  // The format file matters only for a custom format. Where the columns come from can be chosen
  // only for an import, because loadFormatRows always takes them from the object for an export.
  auto formatChosen = [this] {
    const bool custom = format_->currentIndex() == FormatCustom;
    formatFile_->setEnabled(custom);
    fromTable_->setEnabled(custom && import_);
    fromTable_->setChecked(true);
  };
  connect(format_, &QComboBox::currentIndexChanged, this, formatChosen);
  // A last row before the first means every row.
  auto rowsChecked = [this] {
    // First row 10 with last row 5 sets the last row to 0, and runTransfer then leaves LastRow
    // unset.
    if (bcpNumber(lastRow_) && bcpNumber(lastRow_) < bcpNumber(firstRow_))
      lastRow_->setText(QStringLiteral("0"));
  };
  connect(firstRow_, &QLineEdit::editingFinished, this, rowsChecked);
  connect(lastRow_, &QLineEdit::editingFinished, this, rowsChecked);
}

void fBCP::buildStep3(QWidget *page) {
  auto *lay = new QVBoxLayout(page);
  grid_ = new QTableWidget(0, 6, page);
  grid_->setObjectName(QStringLiteral("Flex"));
  grid_->setHorizontalHeaderLabels({GetText(160), GetText(170), GetText(171), GetText(172), QStringLiteral("Separator"),
                                    QStringLiteral("Sequence")});
  grid_->verticalHeader()->hide();
  grid_->horizontalHeader()->setStretchLastSection(true);
  grid_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                         QAbstractItemView::AnyKeyPressed);
  lay->addWidget(grid_, 1);
  auto *hint = new QLabel(GetText(194) + QLatin1Char(' ') + GetText(164), page);
  hint->setWordWrap(true);
  lay->addWidget(hint);
  // Marks an edit made by the user; fillFormatGrid blocks the grid's signals so that filling it
  // does not count as one. done() uses the flag to decide whether an import has to write the
  // format file.
  connect(grid_, &QTableWidget::itemChanged, this, [this] { formatChanged_ = true; });
}

void fBCP::buildStep4(QWidget *page) {
  auto *lay = new QVBoxLayout(page);
  lay->addWidget(new QLabel(GetText(195), page));
  log_ = new QPlainTextEdit(page);
  log_->setObjectName(QStringLiteral("rtf"));
  log_->setReadOnly(true);
  lay->addWidget(log_, 1);
}

void fBCP::setCaption(const QString &extra) {
  setWindowTitle(QStringLiteral("Bulkwise - ") + GetText(import_ ? 113 : 114) + QStringLiteral(" Data") + extra);
}

// Must be called after each change of step_, doneEnabled_ or the running state, since the buttons
// do not follow these by themselves.
void fBCP::updateNav() {
  nav_[2]->setEnabled(step_ > 0 && !isRunning());
  nav_[3]->setEnabled(step_ < 4 && !isRunning());
  nav_[4]->setEnabled(doneEnabled_ && !isRunning());
  nav_[1]->setEnabled(!isRunning());
}

// Direction 2 means forward and sets the page up afresh; other values mean back and leave the
// fields as the user left them. step_ changes only after the switch, so a page that cannot be
// prepared is never entered.
void fBCP::showStep(int step, int direction) {
  const bool forward = direction == 2;
  switch (step) {
  case 0:
    rows_.clear();
    setCaption();
    break;
  case 1:
    setCaption();
    if (forward) {
      QApplication::setOverrideCursor(Qt::WaitCursor);
      selected_->setText(GetText(115));
      dataFile_->clear();
      // The old choice is dropped before the tree is filled, so that next() cannot go on with an
      // object that is no longer listed. restoreLastSelection sets it again if the saved object is
      // found.
      db_.clear();
      object_.clear();
      fillObjectTree();
      restoreLastSelection();
      formatFile_->setText(INIbas::ReadSetting(AppSettingId::BcpFmtFile));
      // The error file keeps its default name when no setting was saved.
      const QString err = INIbas::ReadSetting(AppSettingId::BcpErrFile);
      if (!err.isEmpty())
        errorFile_->setText(err);
      QApplication::restoreOverrideCursor();
    }
    break;
  case 2:
    setCaption();
    // Only the last page allows the transfer to start, so going back takes the permission away
    // again.
    doneEnabled_ = false;
    if (forward) {
      maxErrors_->setText(QStringLiteral("10"));
      firstRow_->setText(QStringLiteral("1"));
      lastRow_->setText(QStringLiteral("0"));
      batch_->setText(QLocale().toString(1000));
      // Whether the box is enabled also tells runTransfer if the option applies: it sets
      // IncludeIdentityValues only for an enabled box. The truncate box works in the same way.
      const bool identity = objectHasIdentity();
      identity_->setEnabled(identity);
      identity_->setChecked(identity);
      sql6x_->setChecked(false);
      truncateLog_->setEnabled(import_);
      truncateLog_->setChecked(false);
      if (formatFile_->text().trimmed().isEmpty())
        formatFile_->setText(QStringLiteral("bcp.fmt"));
      const bool custom = format_->currentIndex() == FormatCustom;
      formatFile_->setEnabled(custom);
      fromTable_->setEnabled(custom && import_);
      fromTable_->setChecked(true);
    }
    break;
  case 3:
    doneEnabled_ = false;
    if (forward) {
      QApplication::setOverrideCursor(Qt::WaitCursor);
      const bool ok = loadFormatRows();
      QApplication::restoreOverrideCursor();
      if (!ok) {
        // Returns to the options going back, so that they are not reset to their defaults. The
        // return is needed, or the lines after the switch would still show page 3.
        showStep(2, 1);
        return;
      }
      fillFormatGrid();
    }
    break;
  case 4:
    setCaption(QStringLiteral(" - ") + GetText(116));
    doneEnabled_ = true;
    break;
  }
  step_ = step;
  pages_->setCurrentIndex(step);
  updateNav();
}

void fBCP::next() {
  if (isRunning() || step_ >= 4)
    return;
  // Checks in the order in which the page is filled in, and reports just the first thing that is
  // missing.
  if (step_ == 1) {
    if (db_.isEmpty())
      return incompleteData(117);
    if (object_.isEmpty())
      return incompleteData(118);
    if (dataFile_->text().trimmed().isEmpty())
      return incompleteData(119);
  }
  // The other formats need no column list, so the format page is passed over; previous() makes the
  // same jump the other way.
  if (step_ == 2 && format_->currentIndex() != FormatCustom)
    return showStep(4, 2);
  // Takes the edits into rows_ before the page is left.
  if (step_ == 3)
    readFormatGrid();
  showStep(step_ + 1, 2);
}

void fBCP::previous() {
  if (isRunning() || step_ <= 0)
    return;
  if (step_ == 3)
    readFormatGrid();
  // For a custom format the way back leads to page 3, whose grid still holds the user's edits
  // because rows are loaded only when going forward.
  if (step_ == 4 && format_->currentIndex() != FormatCustom)
    return showStep(2, 1);
  showStep(step_ - 1, 1);
}

void fBCP::incompleteData(int text) {
  QApplication::beep();
  const QString what = text == 119 ? GetText(119) + QLatin1Char(' ') + GetText(import_ ? 113 : 114) : GetText(text);
  QMessageBox::information(this, mainMod::ExeBaseName(), what);
}

// Builds three levels, database, folder and object, and treeClicked relies on that depth. Views
// are listed for an export only. A failed refresh is passed over, and the tree is then built from
// whatever the list of databases yields.
void fBCP::fillObjectTree() {
  tree_->clear();
  auto srv = host::current()->server();
  if (!srv)
    return;
  QStringList failed;
  try {
    srv->Databases().Refresh(true);
  } catch (const SQLDMO::Error &) {
  }
  for (const auto &d : srv->Databases()) {
    auto *root = new QTreeWidgetItem(tree_, {d->Name()});
    // Each database is tried on its own, so that one that cannot be read does not hide the rest.
    // Its half-filled branch is deleted with all its children. One error number leaves the
    // database out without a message; the others are collected and shown together in one box at
    // the end.
    try {
      auto *tables = new QTreeWidgetItem(root, {QStringLiteral("Tables")});
      for (const auto &t : d->Tables())
        if (!t->SystemObject())
          new QTreeWidgetItem(tables, {t->Owner() + QLatin1Char('.') + t->Name()});
      if (!import_) {
        auto *views = new QTreeWidgetItem(root, {QStringLiteral("Views")});
        for (const auto &v : d->Views())
          if (!v->SystemObject())
            new QTreeWidgetItem(views, {v->Owner() + QLatin1Char('.') + v->Name()});
      }
    } catch (const SQLDMO::Error &e) {
      delete root;
      if (e.Number() != qint32(0x80040394))
        failed << e.Description();
    }
  }
  if (!failed.isEmpty())
    QMessageBox::critical(this, GetText(1986), failed.join(QLatin1Char('\n')));
}

void fBCP::treeClicked(QTreeWidgetItem *item) {
  // Only an item on the third level is an object. A click on a database or a folder leaves the
  // earlier choice in place.
  if (!item->parent() || !item->parent()->parent())
    return;
  db_ = item->parent()->parent()->text(0);
  object_ = item->text(0);
  selected_->setText(GetText(115) + QLatin1Char(' ') + db_ + QStringLiteral(" - ") + object_);
}

// Selects the object of the last transfer if it is still listed; names must match exactly. A view
// saved by an export is not found on an import, where no views are listed, so only its database
// becomes current. The data file is restored in either case.
void fBCP::restoreLastSelection() {
  const QString db = INIbas::ReadSetting(AppSettingId::BcpDb);
  const QString obj = INIbas::ReadSetting(AppSettingId::BcpObj);
  for (int i = 0; !db.isEmpty() && i < tree_->topLevelItemCount(); ++i) {
    QTreeWidgetItem *root = tree_->topLevelItem(i);
    if (root->text(0) != db)
      continue;
    root->setExpanded(true);
    tree_->setCurrentItem(root);
    for (int f = 0; !obj.isEmpty() && f < root->childCount(); ++f)
      for (int k = 0; k < root->child(f)->childCount(); ++k)
        if (root->child(f)->child(k)->text(0) == obj) {
          root->child(f)->setExpanded(true);
          tree_->setCurrentItem(root->child(f)->child(k));
          // Called directly as well, so that the choice does not depend on the current item having
          // changed.
          treeClicked(root->child(f)->child(k));
        }
  }
  dataFile_->setText(INIbas::ReadSetting(AppSettingId::BcpFile));
}

// Looks for a table first and then for a view, which counts as having no identity column. When
// neither is found or the lookup fails, a message is shown and the answer is also false, so the
// wizard goes on with the identity box disabled.
bool fBCP::objectHasIdentity() {
  auto srv = host::current()->server();
  if (!srv)
    return false;
  try {
    if (auto t = bObjDmo2::GetTable(srv.get(), db_, object_, true)) {
      for (const auto &c : t->Columns())
        if (c->Identity())
          return true;
      return false;
    }
    if (bObjDmo2::GetView(srv.get(), db_, object_, true))
      return false;
  } catch (const SQLDMO::Error &) {
  }
  QMessageBox::information(this, mainMod::ExeBaseName(),
                           GetText(1986) + QStringLiteral(": %1\n").arg(qint32(SQLDMO::kErrNotFound)) +
                               mainMod::ReplaceTokens(GetText(999), {QStringLiteral("1%"), QStringLiteral("2%")}, {db_, object_}));
  return false;
}

// Fills rows_ from the columns of the table or view, or from an existing format file. Each kind of
// failure ends up in number and description and is reported in one place below; rows_ is then
// emptied, so that no partial format is left.
bool fBCP::loadFormatRows() {
  rows_.clear();
  formatChanged_ = false;
  qint32 number = 0;
  QString description;
  bool fromFile = false;
  try {
    if (fromTable_->isChecked() || !import_) {
      auto srv = host::current()->server();
      SQLDMO::ColumnList cols;
      if (auto t = srv ? bObjDmo2::GetTable(srv.get(), db_, object_, true) : nullptr) {
        for (const auto &c : t->Columns())
          cols.append(c);
      } else if (auto v = srv ? bObjDmo2::GetView(srv.get(), db_, object_, true) : nullptr) {
        cols = v->ListColumns();
      } else {
        number = SQLDMO::kErrNotFound;
        description = mainMod::ReplaceTokens(GetText(999), {QStringLiteral("1%"), QStringLiteral("2%")}, {db_, object_});
      }
      int pos = 0;
      for (const auto &c : cols) {
        SQLDMO::BcpRow r;
        // Positions count from 1. Of three columns, the first two end with a tab and the third
        // with the end of the line.
        r.iPos = ++pos;
        r.oName = c->Name();
        r.setType(c->PhysicalDatatype());
        const QString t = c->PhysicalDatatype().toLower();
        if (t == QLatin1String("decimal") || t == QLatin1String("numeric"))
          r.oNumericPrecision = c->NumericPrecision();
        // Only string types get a second size, and it is the only size that can be edited in the
        // grid. Other types keep the value a new BcpRow has.
        r.oSize = c->Length();
        if (r.IsString())
          r.oSize2 = c->Length();
        // Fields end with a tab, the last with the end of the line.
        r.Separ = pos == cols.size() ? QStringLiteral("\\r\\n") : QStringLiteral("\\t");
        rows_.append(r);
      }
      if (!rows_.isEmpty())
        rows_.last().Separ = QStringLiteral("\\r\\n");
    } else {
      fromFile = true;
      SQLDMO::ReadBcpFormatFile(formatFile_->text().trimmed(), sql6x_->isChecked(), rows_, number, description);
    }
  } catch (const SQLDMO::Error &e) {
    number = e.Number();
    description = e.Description();
  }
  if (number) {
    QApplication::beep();
    QMessageBox::critical(this, GetText(121), GetText(1986) + QStringLiteral(": %1\n%2").arg(QString::number(number), description));
    rows_.clear();
    return false;
  }
  // The caption tells the user when the rows were read from a file and not from the object.
  setCaption(fromFile ? GetText(166) : QString());
  return true;
}

// Shows rows_ in the same order, one grid row for each, which readFormatGrid needs to bring the
// edits back. The count goes to 0 first so that old cells and type boxes are removed.
void fBCP::fillFormatGrid() {
  const QSignalBlocker block(grid_);
  grid_->setRowCount(0);
  grid_->setRowCount(int(rows_.size()));
  for (int r = 0; r < rows_.size(); ++r) {
    const SQLDMO::BcpRow &row = rows_[r];
    auto item = [&](const QString &text, bool editable) {
      auto *it = new QTableWidgetItem(text);
      it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | (editable ? Qt::ItemIsEditable : Qt::NoItemFlags));
      if (!editable)
        it->setBackground(palette().brush(QPalette::Disabled, QPalette::Window));
      return it;
    };
    grid_->setItem(r, 0, item(row.oName, false));
    auto *type = new QComboBox(grid_);
    for (const char *t : kBcpTypes)
      type->addItem(QLatin1String(t));
    // Set before the signal is connected, so that showing the stored type does not count as an
    // edit. The blocker above covers only the grid, not this box.
    type->setCurrentIndex(type->findText(row.oType()));
    connect(type, &QComboBox::currentTextChanged, this, [this] { formatChanged_ = true; });
    // The cell under the box is not editable; the user changes the type in the box, and
    // readFormatGrid reads it from there.
    grid_->setItem(r, 1, item(row.oType(), false));
    grid_->setCellWidget(r, 1, type);
    grid_->setItem(r, 2, item(QString::number(row.oSize), false));
    grid_->setItem(r, 3, item(QString::number(row.oSize2), row.IsString()));
    grid_->setItem(r, 4, item(row.Separ, true));
    grid_->setItem(r, 5, item(QString::number(row.iPos), true));
  }
  grid_->resizeColumnsToContents(); // headers readable
  if (grid_->rowCount())
    grid_->setCurrentCell(0, 0);
}

// Copies back only the columns that can be edited; name and first size stay as loaded. A size or
// position that is not a number becomes 0. Changing a position changes iPos but does not move the
// row in rows_.
void fBCP::readFormatGrid() {
  for (int r = 0; r < rows_.size() && r < grid_->rowCount(); ++r) {
    SQLDMO::BcpRow &row = rows_[r];
    if (auto *type = qobject_cast<QComboBox *>(grid_->cellWidget(r, 1)); type && type->currentIndex() >= 0)
      row.setType(type->currentText());
    row.oSize2 = grid_->item(r, 3)->text().toInt();
    row.Separ = grid_->item(r, 4)->text();
    row.iPos = grid_->item(r, 5)->text().toInt();
  }
}

// Reads the grid once more, so the file holds the latest edits. On failure formatChanged_ stays as
// it was, and done() does not start the transfer.
bool fBCP::writeFormatFile() {
  readFormatGrid();
  qint32 number = 0;
  QString description;
  if (!SQLDMO::WriteBcpFormatFile(formatFile_->text().trimmed(), rows_, sql6x_->isChecked(), number, description)) {
    QApplication::beep();
    QMessageBox::critical(this, GetText(121), GetText(1986) + QStringLiteral(": %1\n%2").arg(QString::number(number), description));
    return false;
  }
  formatChanged_ = false;
  return true;
}

void fBCP::done() {
  if (isRunning() || !doneEnabled_)
    return;
  // An export with a custom format always writes the format file first, while an import writes it
  // only after an edit. When writing fails the transfer is not started, because the copy would
  // read that file.
  if (format_->currentIndex() == FormatCustom && (!import_ || formatChanged_) && !writeFormatFile())
    return;
  runTransfer();
}

void fBCP::appendLog(const QString &text) {
  // insertPlainText works at the cursor, which a click in the log may have moved, so it is put at
  // the end first. The second move keeps the newest line in view.
  log_->moveCursor(QTextCursor::End);
  log_->insertPlainText(text);
  log_->moveCursor(QTextCursor::End);
}

// Saves the choices for the next run, sets up the copy from the fields and starts it in the
// background. The login and password are not among the saved settings. The progress and the
// outcome come back through the signals and posted calls set up here.
void fBCP::runTransfer() {
  INIbas::WriteSetting(AppSettingId::BcpDb, db_);
  INIbas::WriteSetting(AppSettingId::BcpObj, object_);
  INIbas::WriteSetting(AppSettingId::BcpFmtFile, formatFile_->text());
  INIbas::WriteSetting(AppSettingId::BcpErrFile, errorFile_->text());
  INIbas::WriteSetting(AppSettingId::BcpFile, dataFile_->text());
  // Shared with the work's body, so that the copy outlives this method.
  auto b = std::make_shared<SQLDMO::BulkCopy>();
  log_->clear();
  b->DataFilePath = dataFile_->text().trimmed();
  b->ErrorFilePath = errorFile_->text().trimmed();
  const int formats[] = {SQLDMO::BulkCopy::UseFormatFile, SQLDMO::BulkCopy::NativeFormat,
                         SQLDMO::BulkCopy::TabDelimitedChar, SQLDMO::BulkCopy::CommaDelimitedChar};
  // A box without a selection has the index -1, which is raised to 0 to stay inside the array.
  b->DataFileType = formats[std::max(0, format_->currentIndex())];
  if (format_->currentIndex() == FormatCustom)
    b->FormatFilePath = formatFile_->text().trimmed();
  // The log goes to a temporary file that both end handlers show and then remove.
  const QString logFile = mainMod::MakeTempFile(QStringLiteral("tmp"));
  b->LogFilePath = logFile;
  b->MaximumErrorsBeforeAbort = bcpNumber(maxErrors_);
  b->FirstRow = bcpNumber(firstRow_);
  // With 0 the property is left untouched and keeps the default of BulkCopy.
  if (bcpNumber(lastRow_))
    b->LastRow = bcpNumber(lastRow_);
  if (bcpNumber(batch_))
    b->ImportRowsPerBatch = bcpNumber(batch_);
  b->SetTableLock = true;
  b->Use6xCompatible = sql6x_->isChecked();
  if (identity_->isEnabled())
    b->IncludeIdentityValues = identity_->isChecked();
  if (truncateLog_->isEnabled())
    b->TruncateLog = truncateLog_->isChecked();
  b->UseExistingConnection = !useThis_->isChecked();
  const bool import = import_;
  // Copied here so that the body works with fixed values and does not read the window's fields
  // while it runs.
  const QString db = db_, owner = bcpOwnerOf(object_), name = bcpNameOf(object_);
  // Not tied to the window: a close while the copy runs is refused, not a cancel.
  work_ = std::make_unique<work::LongWork>();
  // Carries the row count from the body to the finished handler; shared, because both need it
  // after this method has returned.
  auto rows = std::make_shared<qint32>(0);
  connect(work_.get(), &work::LongWork::finished, this, [this, rows, logFile] {
    appendLog(QStringLiteral("\n") + GetText(151) + QLocale().toString(*rows));
    QFile f(logFile);
    if (f.open(QIODevice::ReadOnly))
      appendLog(QStringLiteral("\n") + QString::fromUtf8(f.readAll()));
    f.close();
    QFile::remove(logFile);
    // After a success the same transfer cannot be started again from this page. The aborted
    // handler leaves the flag alone, so the user can try again.
    doneEnabled_ = false;
    updateNav();
  });
  connect(work_.get(), &work::LongWork::aborted, this, [this, rows, logFile](qint32 number, const QString &description) {
    QFile f(logFile);
    if (f.open(QIODevice::ReadOnly))
      appendLog(QStringLiteral("\n") + QString::fromUtf8(f.readAll()));
    f.close();
    QFile::remove(logFile);
    QApplication::beep();
    appendLog(QStringLiteral("\n") + GetText(1986) + QStringLiteral(": %1\t%2").arg(QString::number(number), description));
    updateNav();
  });
  appendLog(GetText(150) + QStringLiteral("\n") + QString(20, QLatin1Char('-')));
  auto body = [b, import, db, owner, name, rows, this](work::WorkContext &ctx) {
    // Widgets may be used only on the window's own thread, so the events hand their log lines over
    // through post. The window is still there to take them, since closeEvent refuses to close it
    // during a run.
    b->Events.RowsCopied = [&ctx, this](const QString &, qint32 n) {
      ctx.post([this, n] { appendLog(QStringLiteral("\n") + GetText(151) + QLocale().toString(n)); });
    };
    b->Events.BatchImported = [&ctx, this](const QString &m) {
      ctx.post([this, m] { appendLog((log_->toPlainText().isEmpty() ? QString() : QStringLiteral("\r\n")) + m); });
    };
    *rows = import ? b->ImportData(ctx.connection(), db, owner, name) : b->ExportData(ctx.connection(), db, owner, name);
  };
  bool started = false;
  // With no current server nothing is started, and the failure line is written at the end.
  if (useThis_->isChecked()) {
    if (auto srv = host::current()->server())
      started = work_->start(srv->core(), body);
  } else {
    // A connection of the wizard's own, to the server chosen.
    tds::LoginOptions login;
    login.server = servers_->currentText().trimmed();
    login.trusted = trusted_->isChecked();
    login.user = user_->text().trimmed();
    login.password = password_->text().trimmed();
    login.appName = mainMod::ExeBaseName();
    login.bulkCopy = true;
    started = work_->start(login, body);
  }
  // Comes after the start, so that isRunning() already tells the new state and the buttons are
  // switched off.
  updateNav();
  if (!started)
    appendLog(QStringLiteral("\n") + GetText(1986) + QStringLiteral(": ") + GetText(13));
}

void fBCP::closeEvent(QCloseEvent *event) {
  if (isRunning())
    event->ignore();
  else
    QDialog::closeEvent(event);
}

void fBCP::keyPressEvent(QKeyEvent *event) {
  // QDialog turns Escape into reject(), a route apart from the close button, so it has to be
  // stopped here as well while the copy runs.
  if (event->key() == Qt::Key_Escape && isRunning())
    return;
  QDialog::keyPressEvent(event);
}
