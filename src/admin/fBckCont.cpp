/*
 * Reads the list of backup sets from a medium and shows it in the upper grid, with the media
 * header below it when a device is read. The opener calls LoadFromDisk or LoadData first, checks
 * ErrReadingDevice and then runs the dialog; both reads go through work::load. restoreChoice_ adds
 * the Restore column and so shifts the result columns one to the right, which fill, dataRows and
 * ChooseCurrent all depend on. selected_ holds the number of the marked set, and paintMarks turns
 * it into the check marks and the state of the Apply button.
 */
#include "fBckCont.h"

#include "AdminCommon.h"
#include "DmoBackup.h"
#include "DmoSecurity.h"
#include "SQLServer.h"
#include "WorkRunner.h"
#include "bMask.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

using mainMod::GetText;

namespace {
constexpr int kPosition = 6; // the sets' sixth result column: the set's number on the medium
// Counted from 1, as the result columns are, so it is not a grid column index.
constexpr int kTypeColumn = 3;

// Uses the system locale's separators: 1234.5 with 4 decimals reads 1,234.5000 under US English
// settings.
QString number(double v, int decimals) {
  return QLocale::system().toString(v, 'f', decimals);
}
} // namespace

fBckCont::fBckCont(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fBckCont"));
  setWindowTitle(QStringLiteral("BackUp Media Content"));
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  split_ = new QSplitter(Qt::Vertical, this);
  split_->setObjectName(QStringLiteral("imgSplitter"));
  split_->setChildrenCollapsible(false);
  for (int i = 0; i < 2; ++i) {
    flex_[i] = new QTableWidget(split_);
    admin::PrepareGrid(flex_[i], QStringLiteral("Flex%1").arg(i));
    flex_[i]->setSelectionBehavior(QAbstractItemView::SelectItems);
    flex_[i]->setEditTriggers(QAbstractItemView::NoEditTriggers);
    split_->addWidget(flex_[i]);
  }
  flex_[0]->installEventFilter(this);
  connect(flex_[0], &QTableWidget::cellDoubleClicked, this, [this](int, int) { ChooseCurrent(); });
  close_ = new QPushButton(GetText(997), this);
  close_->setObjectName(QStringLiteral("cmd0"));
  apply_ = new QPushButton(GetText(508), this);
  apply_->setObjectName(QStringLiteral("cmd1"));
  // Stays hidden until LoadFromDisk is called with a set number of 0 or more.
  apply_->hide();
  // Enter applies the set picked (Space or a double click picks it); it never
  // closes the window as if cancelled.
  close_->setAutoDefault(false);
  apply_->setDefault(true);
  // Esc and the title bar do not come through here; they count as cancelled because cancelled_
  // starts out true.
  connect(close_, &QPushButton::clicked, this, [this] {
    cancelled_ = true;
    reject();
  });
  connect(apply_, &QPushButton::clicked, this, [this] {
    if (!apply_->isEnabled())
      return;
    cancelled_ = false;
    accept();
  });
  auto *buttons = new QHBoxLayout;
  buttons->addWidget(close_);
  buttons->addStretch(1);
  buttons->addWidget(apply_);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(split_, 1);
  layout->addLayout(buttons);
  resize(760, 420);
  setMinimumSize(560, 300);
  mainMod::CenterForm(this);
}

// Null gives an empty text. Binary, long text and similar types show a fixed word in place of
// their content, and an unlisted type code gives an empty cell.
QString fBckCont::CellText(const QVariant &value, int sqlType, bool typeWords) {
  if (value.isNull() || !value.isValid())
    return QString();
  switch (sqlType) {
  case 1: case 12: case -8: case -9:
    return value.toString();
  case 3: case 7:
    return number(value.toDouble(), 4);
  case 8:
    return number(value.toDouble(), 8);
  case 93:
    return mainMod::DateText(value.toDateTime());
  case -6: case 5: case 4: case 2: {
    const qint64 n = value.toLongLong();
    // The same number reads differently by column: 5 becomes "Differential Database" with
    // typeWords and plain "5" without. A backup type not listed here leaves the cell empty.
    if (typeWords) {
      switch (n) {
      case 1: return QStringLiteral("Database");
      case 2: return QStringLiteral("Transaction Log");
      case 4: return QStringLiteral("File");
      case 5: return QStringLiteral("Differential Database");
      default: return QString();
      }
    }
    return bMask::FormatLong(n).trimmed();
  }
  case -7:
    return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
  case -2: return QStringLiteral("..Binary");
  case -4: return QStringLiteral("..BLOB");
  case -1: case -10: return QStringLiteral("..MEMO");
  case -11: return QStringLiteral("..Guid");
  case 0: return GetText(12);
  default: return QString();
  }
}

// Leaves the grid as it is when there is no result set.
void fBckCont::fill(QTableWidget *grid, const SQLDMO::QueryResults *results, qint16 intSet) {
  if (!results || results->ResultSets() < 1)
    return;
  grid->setUpdatesEnabled(false);
  const int first = restoreChoice_ ? 1 : 0;
  const int cols = results->Columns();
  grid->setColumnCount(cols + first);
  QStringList heads;
  if (restoreChoice_)
    heads << QStringLiteral("Restore");
  for (int c = 1; c <= cols; ++c)
    heads << results->ColumnName(c);
  grid->setHorizontalHeaderLabels(heads);
  const int rows = results->Rows();
  // A result without rows still shows one blank row. That row gets no items here, which is how
  // dataRows tells it from a real set.
  grid->setRowCount(qMax(rows, 1));
  // Only the sets' list turns the backup type into words; a media header's
  // third column is a count.
  const bool setsList = grid == flex_[0];
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= cols; ++c) {
      const int type = results->ColumnType(c);
      auto *item = new QTableWidgetItem(CellText(results->Value(r, c), type, setsList && c == kTypeColumn));
      if (type == 3 || type == 7 || type == 8)
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      // Results count from 1 and the grid from 0. Result column 6 lands in grid column 6 when the
      // Restore column is there and in grid column 5 when it is not.
      grid->setItem(r - 1, c - 1 + first, item);
    }
  }
  grid->resizeColumnsToContents();
  // Starts on the first data column, so with a Restore column the user has to move to column 0
  // before Space marks a set.
  if (rows > 0)
    grid->setCurrentCell(0, first);
  grid->setUpdatesEnabled(true);
  Q_UNUSED(intSet);
}

// Looks at the first data cell, because the grid has at least one row once filled, even for an
// empty medium.
int fBckCont::dataRows() const {
  const QTableWidgetItem *firstCell = flex_[0]->item(0, restoreChoice_ ? 1 : 0);
  return firstCell ? flex_[0]->rowCount() : 0;
}

void fBckCont::paintMarks() {
  if (!restoreChoice_)
    return;
  const int rows = dataRows();
  for (int r = 0; r < rows; ++r) {
    // A check mark the user sets through Space or a double click only.
    auto *item = new QTableWidgetItem;
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    // Compares the set number with the row, so selected_ 3 ticks the third row. This relies on the
    // sets being listed in number order from 1.
    item->setCheckState(r + 1 == selected_ ? Qt::Checked : Qt::Unchecked);
    flex_[0]->setItem(r, 0, item);
  }
  apply_->setEnabled(selected_ >= 1 && selected_ <= rows);
}

QObject *fBckCont::owner() {
  // The window that opened this one waits, live, while the medium is read.
  return parentWidget() ? static_cast<QObject *>(parentWidget()->window()) : this;
}

bool fBckCont::LoadFromDisk(SQLDMO::Restore *oRest, qint16 intSet) {
  errNumber_ = 0;
  errText_.clear();
  const SQLDMO::SQLServerPtr server = mainMod::gSQLServer;
  if (!oRest || !server) {
    errNumber_ = SQLDMO::kErrNotConnected;
    errText_ = QStringLiteral("The server object is not connected");
    return false;
  }
  // -1 gives a read-only list, 0 a list to choose from with nothing marked, and 1 or more marks
  // that set in advance.
  restoreChoice_ = intSet >= 0;
  selected_ = intSet;
  SQLDMO::QueryResultsPtr results;
  try {
    // The task takes its own copy of the restore and of the server pointer, so it does not depend
    // on the caller's object while it runs.
    results = work::load(owner(), server, [r = *oRest, server](work::WorkContext &) { return r.ReadBackupHeader(*server); });
  } catch (const SQLDMO::Error &e) {
    errNumber_ = e.Number();
    errText_ = e.Description();
    return false;
  }
  fill(flex_[0], results.get(), intSet);
  flex_[1]->hide();
  const int rows = dataRows();
  // A preselected set the medium does not hold is dropped: 5 on a medium with three sets becomes
  // 0, with no mark and Apply disabled.
  if (selected_ > rows)
    selected_ = 0;
  apply_->setVisible(selected_ >= 0);
  // Set here as well because paintMarks returns early for a read-only list.
  apply_->setEnabled(selected_ >= 1 && selected_ <= rows);
  paintMarks();
  return true;
}

void fBckCont::LoadData(const QString &sVal) {
  errNumber_ = 0;
  errText_.clear();
  restoreChoice_ = false;
  flex_[1]->show();
  std::shared_ptr<SQLDMO::BackupDevice> device;
  try {
    device = mainMod::gSQLServer->BackupDevices().Item(sVal);
  } catch (const SQLDMO::Error &) {
    return;
  }
  // The sets, then the media header; what was read before a failure shows.
  struct Media {
    SQLDMO::QueryResultsPtr sets, media;
    std::optional<SQLDMO::Error> failed;
  };
  Media read;
  try {
    read = work::load(owner(), mainMod::gSQLServer, [device](work::WorkContext &) {
      Media out;
      // The error travels back beside the results. Thrown out of the task instead, it would lose
      // the sets already read when only the media header fails.
      try {
        out.sets = device->ReadBackupHeader();
        out.media = device->ReadMediaHeader();
      } catch (const SQLDMO::Error &e) {
        out.failed = e;
      }
      return out;
    });
  } catch (const SQLDMO::Error &e) {
    read.failed = e;
  }
  if (read.sets)
    fill(flex_[0], read.sets.get(), -1);
  if (read.media)
    fill(flex_[1], read.media.get(), -1);
  if (read.failed) {
    errNumber_ = read.failed->Number();
    errText_ = read.failed->Description();
  }
}

void fBckCont::ChooseCurrent() {
  if (!restoreChoice_ || flex_[0]->currentColumn() != 0)
    return;
  const int row = flex_[0]->currentRow();
  // The item is missing on the blank row of an empty medium or when no row is current; the mark
  // then stays where it was.
  const QTableWidgetItem *pos = flex_[0]->item(row, kPosition); // column 0 is Restore
  if (!pos)
    return;
  // Takes the set's number from the cell and replaces the earlier choice, so one set at most is
  // marked.
  selected_ = qint16(bMask::TextToLong(pos->text()));
  paintMarks();
}

bool fBckCont::eventFilter(QObject *watched, QEvent *event) {
  if (watched == flex_[0] && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space) {
    ChooseCurrent();
    // Space is used up in every column, so the table never handles it itself.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}
