/*
 * Runs one SELECT and shows its rows in a grid that writes changes back row by row. openData is
 * the centre: first opening, refresh and a changed statement go through it. It opens a connection,
 * asks for a row writer, starts a worker that feeds the model's row cache, and waits in a local
 * event loop for the columns; later rows arrive through the normal loop. The flags opening_ and
 * busy_ hold off commands and closing during that wait. Commands that requery, export or close
 * first write the changed rows with commitAll, so edits reach the server before the rows are read
 * again.
 */
#include "TableSet.h"

#include "AdoRecordset.h"
#include "DataGridModel.h"
#include "DatabaseConnectionString.h"
#include "INIbas.h"
#include "LongWork.h"
#include "RowFeeder.h"
#include "adoBas.h"
#include "fRs2File.h"
#include "fResult.h"
#include "gServer.h"
#include "Twips.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

using mainMod::GetText;

namespace query {

// ---------------------------------------------------------------- the grid view

// Remembers the editor it opens, so a command can take its text first.
class DataGridDelegate : public QStyledItemDelegate {
public:
  explicit DataGridDelegate(DataGridView *view) : QStyledItemDelegate(view), view_(view) {}
  QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    // A plain line edit keeps to its cell; Qt's default one widens over the
    // neighbouring cells as the text grows.
    QWidget *editor = nullptr;
    // A NULL cell gives an invalid value, which has no type to choose an editor by, so it is typed
    // as text just like a string. Other types get the editor Qt picks for them.
    const QVariant value = index.data(Qt::EditRole);
    if (!value.isValid() || value.metaType().id() == QMetaType::QString) {
      auto *line = new QLineEdit(parent);
      line->setFrame(false);
      editor = line;
    } else {
      editor = QStyledItemDelegate::createEditor(parent, option, index);
    }
    // The view holds this in a QPointer, which turns null by itself when Qt destroys the editor,
    // so a stale editor is not reached later.
    view_->editor_ = editor;
    return editor;
  }

private:
  DataGridView *view_;
};

DataGridView::DataGridView(QWidget *parent) : QTableView(parent) {
  setItemDelegate(new DataGridDelegate(this));
  setObjectName(QStringLiteral("DataGrid"));
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
}

void DataGridView::commitOpenEditor() {
  // The remembered pointer alone does not prove that a cell is being edited: Qt may still hold a
  // closed editor for a while before deleting it.
  if (state() != EditingState)
    return;
  if (QWidget *editor = editor_.data()) {
    // Cleared before the commit, so that a slot run by the commit and calling this again finds no
    // editor. The text must be taken before the editor closes, and NoHint keeps the grid from
    // moving on to another cell.
    editor_ = nullptr;
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
  }
}

bool DataGridView::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) {
  // These are the triggers switched on in the constructor. An edit started with another trigger,
  // such as one from code, goes straight to the grid's own handling.
  const bool byUser = trigger == DoubleClicked || trigger == EditKeyPressed || trigger == AnyKeyPressed;
  // A cell already in edit is not redirected again. When the redirect answers true the cell has
  // been dealt with, and false goes back to Qt because no editor of the grid was opened.
  if (byUser && redirect_ && index.isValid() && state() != EditingState && redirect_(index))
    return false;
  return QTableView::edit(index, trigger, event);
}

// ---------------------------------------------------------------- the window

TableSet::TableSet(QWidget *parent) : QDialog(parent, Qt::Window | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("TableSet"));
  setAttribute(Qt::WA_DeleteOnClose);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);

  bar_ = new QToolBar(this);
  bar_->setObjectName(QStringLiteral("tBar"));
  struct Tool {
    const char *key;
    int tip;
    QStyle::StandardPixmap icon;
  } tools[] = {
      {"End", 997, QStyle::SP_DialogCloseButton},   {"Refresh", 357, QStyle::SP_BrowserReload},
      {"SQL", 82, QStyle::SP_FileDialogContentsView}, {"BOF", 83, QStyle::SP_MediaSkipBackward},
      {"EOF", 84, QStyle::SP_MediaSkipForward},     {"Export", 2730, QStyle::SP_DialogSaveButton},
      {"FitGrid", 712, QStyle::SP_FileDialogDetailedView},
  };
  for (const Tool &t : tools) {
    const QString key = QString::fromLatin1(t.key);
    QAction *a = bar_->addAction(style()->standardIcon(t.icon), GetText(t.tip));
    // The key is also the object name, by which tool() finds the action; toolClicked compares the
    // same text, so the three must agree.
    a->setObjectName(key);
    a->setToolTip(GetText(t.tip));
    connect(a, &QAction::triggered, this, [this, key] { toolClicked(key); });
    tools_ << a;
    if (key == QLatin1String("SQL") || key == QLatin1String("EOF"))
      bar_->addSeparator();
  }
  auto *spacer = new QWidget(bar_);
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  bar_->addWidget(spacer);
  chkText_ = new QCheckBox(GetText(2729), bar_);
  chkText_->setObjectName(QStringLiteral("chkTEXT"));
  chkText_->setToolTip(GetText(2729));
  chkText_->setChecked(INIbas::ReadSetting(AppSettingId::DefaultTextWindow).trimmed().toInt() != 0);
  bar_->addWidget(chkText_);
  layout->addWidget(bar_);

  grid_ = new DataGridView(this);
  model_ = new DataGridModel(this);
  grid_->setModel(model_);
  QString font;
  mainMod::ApplyFontSetting(FontSettingId::Grid, grid_, font);
  grid_->installEventFilter(this);
  // Reached from DataGridView::edit, so double click, edit key and typing all offer a long text
  // cell to the text window first.
  grid_->setRedirect([this](const QModelIndex &index) { return editLongText(index); });
  layout->addWidget(grid_, 1);
  // Leaving a changed row writes it.
  connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex &current, const QModelIndex &previous) {
            // A move within the same row writes nothing, so several cells can be changed before
            // one write. The previous index is invalid when there was no current cell.
            if (previous.isValid() && current.row() != previous.row() && model_->isChanged(previous.row()))
              commitRow(previous.row());
          });
  connect(model_, &DataGridModel::rowStateChanged, this, [this](int row) {
    const QString error = model_->rowError(row);
    if (!error.isEmpty())
      setStatus(error);
  });
  connect(model_->source(), &RowCacheModel::loadingFinished, this, [this] {
    // While editStatement replaces the statement it sets the status line itself, and this must not
    // overwrite it.
    if (!busy_)
      showReady();
  });

  status_ = new QStatusBar(this);
  status_->setObjectName(QStringLiteral("stBar"));
  status_->setSizeGripEnabled(true);
  panel_ = new QLabel(status_);
  panel_->setObjectName(QStringLiteral("Panel(1)"));
  status_->addWidget(panel_);
  readOnlyPanel_ = new QLabel(status_);
  readOnlyPanel_->setObjectName(QStringLiteral("Panel(2)"));
  readOnlyPanel_->setWordWrap(true);
  status_->addWidget(readOnlyPanel_, 1);
  layout->addWidget(status_);

  resize(Twips::ToPixels(9600), Twips::ToPixels(6000));
  // The minimum is capped by the size just set, so that it cannot force the window larger than
  // intended.
  setMinimumSize(qMin(width(), 480), qMin(height(), 320));
  mainMod::CenterForm(this);
}

TableSet::~TableSet() {
  // Done while the members still exist. As a child object the worker would otherwise be deleted by
  // QObject's destructor, after the members it reports to are gone.
  stopFetch();
}

QAction *TableSet::tool(const QString &key) const {
  for (QAction *a : tools_)
    if (a->objectName() == key)
      return a;
  // Null for an unknown key, so callers that use the result at once must pass a key from the
  // constructor's table.
  return nullptr;
}

QString TableSet::statusText() const {
  return panel_->text();
}

void TableSet::setStatus(const QString &text) {
  panel_->setText(text);
}

void TableSet::showReady() {
  QString text = GetText(2999) + GetText(990);
  // Errors that came after the columns do not fail the opening; they are shown here, behind the
  // ready text.
  if (!fetchErrors_.isEmpty())
    text += QStringLiteral(" - ") + fetchErrors_.join(QStringLiteral(" "));
  setStatus(text);
}

bool TableSet::isFetching() const {
  return fetch_ && fetch_->isRunning();
}

QString TableSet::oneLine(QString text) {
  // The pair becomes one blank, for use in the window title: "SELECT a\r\nFROM t" gives "SELECT a
  // FROM t".
  text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  text.replace(QLatin1Char('\t'), QLatin1Char(' '));
  return text;
}

void TableSet::stopFetch() {
  if (fetch_) {
    // Disconnected first, so that cancelling cannot call the finished or aborted handlers and
    // report an end for a fetch that was dropped on purpose.
    fetch_->disconnect(this);
    fetch_->cancel();
    // Gone at once: rows it already posted are dropped with it.
    delete fetch_.data();
    fetch_ = nullptr;
  }
}

qint32 TableSet::openData(const QString &statement) {
  // Until the columns are in, the window is not closed or re-entered.
  opening_ = true;
  // Resets the flag on every way out, the early error returns included; left set, it would block
  // the toolbar and closing for good.
  struct Done {
    bool &flag;
    ~Done() { flag = false; }
  } done{opening_};
  errMgr_ = std::make_unique<cErrMgr>();
  // The old fetch must end before the model is cleared, or its remaining rows would land among
  // those of the new statement. The cell editor is closed before its cell disappears.
  stopFetch();
  grid_->commitOpenEditor();
  model_->clear();
  fetchErrors_.clear();
  readOnly_.clear();
  readOnlyPanel_->clear();
  // Gives the number of an error from the stack, or -1 when that is 0 or there is none, so that a
  // failure cannot be taken for the 0 that means success.
  auto firstError = [this]() -> qint32 {
    const QVariantList e = errMgr_->PopError(1);
    return e.value(0).toInt() != 0 ? e.value(0).toInt() : -1;
  };
  ADODB::ConnectionPtr conn;
  if (adoBas::OpenAdoConnection(conn, DatabaseConnectionString(db_), errMgr_.get(), ADODB::adUseClient, 30))
    return firstError();

  // Whether and how the rows can be written back: the table's keys.
  std::shared_ptr<ADODB::RowWriter> writer;
  QString why;
  try {
    // A failure here does not stop the opening: the writer stays empty, the reason is kept in why,
    // and the rows are shown read-only.
    writer = ADODB::RowWriter::open(conn, statement, &why);
  } catch (const ADODB::Error &e) {
    why = e.Description();
  }
  conn->Errors().Clear();

  // The rows, on a worker, on a connection of the same login; the first
  // ones show at once, the rest while the window is live.
  tds::LoginOptions login = conn->tdsConnection().options();
  login.queryTimeout = 0;
  model_->source()->setLoading(true);
  auto *work = new work::LongWork(this);
  work->setBusyCursor(false);
  fetch_ = work;
  QPointer<TableSet> self(this);
  const tds::Sql sql = tds::Sql::fromUserBatch(statement);
  // Only the first result set goes to the grid; for later sets, or when the window is gone, the
  // feeder is given no model.
  RowFeeder::ModelFor modelFor = [self](int set, const QList<tds::Column> &) -> RowCacheModel * {
    return self && set == 0 ? self->model_->source() : nullptr;
  };
  bool ended = false;
  // Ended by whichever comes first: the columns arriving, the worker finishing or the worker
  // aborting. Without the last two, a statement that returns no columns would wait forever.
  QEventLoop wait;
  connect(work, &work::LongWork::finished, this, [this, &ended, &wait, self] {
    ended = true;
    wait.quit();
    if (self && model_->source()->isLoading())
      model_->source()->setLoading(false);
  });
  connect(work, &work::LongWork::aborted, this, [this, &ended, &wait](qint32 number, const QString &description) {
    ended = true;
    wait.quit();
    // With no columns yet the opening itself has failed, so the error goes on the stack, where the
    // check after the loop finds it and returns its number.
    if (model_->columnCount() == 0)
      errMgr_->PushError(number, description, QStringLiteral("TableSet"));
    if (model_->source()->isLoading())
      model_->source()->setLoading(false);
  });
  const auto arrived = connect(model_, &DataGridModel::columnsArrived, &wait, &QEventLoop::quit);
  work->start(login, [modelFor, sql, self](work::WorkContext &ctx) {
    RowFeeder feeder([&ctx](std::function<void()> fn) { ctx.post(std::move(fn)); }, modelFor);
    feeder.cancelled = [&ctx] { return ctx.isCancelled(); };
    // Runs on the worker, so the text is posted instead of being added to the window's list
    // directly. The form "Num. 208 - text" matters: openData takes the number out of it again.
    feeder.onMessage = [&ctx, self](const tds::Message &m) {
      if (m.isError())
        ctx.post([self, m] {
          if (self)
            self->fetchErrors_ << QStringLiteral("Num. ") + QString::number(m.number) + QStringLiteral(" - ") + m.text;
        });
      return true;
    };
    ctx.connection().execute(sql, feeder);
    feeder.finish();
  });
  // Skipped when the end or the columns have already come, since the quit that should leave the
  // loop would then be past.
  if (!ended && model_->columnCount() == 0)
    wait.exec();
  disconnect(arrived);
  // After the loop the lambdas above must not reach it.
  work->disconnect(this);
  // From here on the window is live, and these handlers use members alone, no locals of openData.
  connect(work, &work::LongWork::finished, this, [this] {
    if (model_->source()->isLoading())
      model_->source()->setLoading(false);
    showReady();
  });
  connect(work, &work::LongWork::aborted, this, [this](qint32, const QString &description) {
    fetchErrors_ << description;
    if (model_->source()->isLoading())
      model_->source()->setLoading(false);
    showReady();
  });
  if (ended && model_->source()->isLoading())
    model_->source()->setLoading(false);

  // No columns counts as failure only together with an error. A statement that returns no rows and
  // raises no error passes as success with an empty grid.
  if (model_->columnCount() == 0 && (!fetchErrors_.isEmpty() || errMgr_->Count() > 0)) {
    for (const QString &e : fetchErrors_) {
      // In "Num. 208 - Invalid object" the dash text is found at 8, so the number is the 3
      // characters from 5 and the message starts at 11. The first match is right even when the
      // message has a dash of its own.
      const int dash = int(e.indexOf(QStringLiteral(" - ")));
      errMgr_->PushError(e.mid(5, dash - 5).toInt(), e.mid(dash + 3), QLatin1String(ADODB::kProviderSource));
    }
    stopFetch();
    return firstError();
  }
  // The writer knows the table's keys, but must also match them to the columns that really
  // arrived; if it cannot, the grid falls back to read-only with the reason in why.
  if (writer && !writer->bind(model_->columns(), &why))
    writer.reset();
  if (!writer) {
    readOnly_ = why.isEmpty() ? QStringLiteral("The rows cannot be changed.") : why;
    readOnlyPanel_->setText(QStringLiteral("Read-only: ") + readOnly_);
    readOnlyPanel_->setToolTip(readOnly_);
  }
  model_->setWriter(writer);
  // Set only on success, so a failed opening leaves the connection of the earlier statement in
  // place.
  conn_ = conn;
  // Columns as wide as the first rows need, within reason.
  grid_->resizeColumnsToContents();
  // A column measured at 20 pixels becomes 48, one at 900 becomes 320, and one at 150 stays.
  for (int c = 0; c < model_->columnCount(); ++c)
    grid_->setColumnWidth(c, qBound(48, grid_->columnWidth(c), 320));
  return 0;
}

void TableSet::Execute() {
  setStatus(GetText(2996));
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  errCode_ = openData(sql_);
  if (errCode_ == 0) {
    grid_->setToolTip(GetText(993));
    setWindowTitle(oneLine(sql_));
    // If rows are still coming, the handlers set in openData call showReady at the end of the
    // fetch.
    if (isFetching())
      setStatus(GetText(2996));
    else
      showReady();
  }
  // Restored before the errors are shown, so that their window does not appear under the
  // hourglass.
  QGuiApplication::restoreOverrideCursor();
  if (errCode_ != 0) {
    QString text;
    adoBas::ShowErrorStack(errMgr_, text, true, false);
  }
}

bool TableSet::commitRow(int row) {
  // One short statement: under the hourglass.
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  const bool ok = model_->commitRow(row);
  QGuiApplication::restoreOverrideCursor();
  return ok;
}

bool TableSet::commitAll() {
  grid_->commitOpenEditor();
  bool ok = true;
  // commitRow stands before the && so that every changed row is tried even after one was refused;
  // the other way round, the first refusal would skip the rest.
  for (int row : model_->changedRowList())
    ok = commitRow(row) && ok;
  return ok;
}

void TableSet::setToolsEnabled(bool on) {
  for (const char *key : {"End", "Refresh", "SQL"})
    tool(QString::fromLatin1(key))->setEnabled(on);
}

void TableSet::toolClicked(const QString &key) {
  // openData runs an event loop, so clicks do arrive while it waits; letting one through could
  // start a second opening inside the first.
  if (opening_ || busy_)
    return;
  // A command first takes what is being typed into a cell.
  grid_->commitOpenEditor();
  if (key == QLatin1String("End")) {
    close();
  } else if (key == QLatin1String("Refresh")) {
    refresh();
  } else if (key == QLatin1String("SQL")) {
    editStatement();
  } else if (key == QLatin1String("BOF") || key == QLatin1String("EOF")) {
    goTo(key == QLatin1String("EOF"));
  } else if (key == QLatin1String("Export")) {
    exportRows();
  } else if (key == QLatin1String("FitGrid")) {
    fitGrid();
  }
}

void TableSet::refresh() {
  if (!commitAll())
    return; // the refused rows keep what was typed
  // An earlier refresh or statement that failed left the grid disabled; a new try enables it
  // again.
  grid_->setEnabled(true);
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  const qint32 err = openData(sql_);
  QGuiApplication::restoreOverrideCursor();
  if (err != 0) {
    grid_->setEnabled(false);
    QString text;
    adoBas::ShowErrorStack(errMgr_, text, true, false);
    return;
  }
  if (!isFetching())
    showReady();
}

void TableSet::editStatement() {
  if (!commitAll())
    return;
  QString edited;
  {
    // The text window lives in this block alone and is gone before the statement runs. Cancelling
    // it leaves the rows shown as they are, though changed rows have already been written.
    fResult w(this);
    w.Action(fResult::QueryTextEditor);
    if (auto server = mainMod::gSQLServer)
      w.ShowObjectBrowser(server, INIbas::ReadSetting(AppSettingId::DefaultObrVisible).trimmed().toInt() != 0,
                          INIbas::ReadSetting(AppSettingId::DefaultObrPrefilled).trimmed().toInt() != 0);
    w.SetText(sql_);
    w.exec();
    if (!w.Confirm())
      return;
    edited = w.Text();
  }
  // Stays set until the errors have been shown, so the window can be neither closed nor given a
  // command while the statement is being replaced.
  busy_ = true;
  setToolsEnabled(false);
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  setStatus(GetText(2996));
  grid_->setEnabled(false);
  const ADODB::ConnectionPtr previous = conn_;
  const qint32 err = openData(edited);
  grid_->setEnabled(err == 0);
  if (err != 0) {
    conn_ = previous;
    setStatus(GetText(2999));
  } else {
    // Taken over only on success. After a failure sql_ still holds the earlier statement, so
    // Refresh brings back its rows.
    sql_ = edited;
    grid_->setFocus();
    grid_->setToolTip(GetText(993));
    setWindowTitle(oneLine(sql_));
    if (!isFetching())
      showReady();
  }
  QGuiApplication::restoreOverrideCursor();
  if (err != 0) {
    QString text;
    adoBas::ShowErrorStack(errMgr_, text, true, true);
  }
  setToolsEnabled(true);
  busy_ = false;
}

void TableSet::goTo(bool last) {
  if (model_->rowCount() == 0)
    return;
  int row = last ? model_->rowCount() - 1 : 0;
  // The last row may be the empty one for typing a new record. With 11 rows, the last of them new,
  // this goes to row 9 counted from 0; when the new row is the only one it stays at 0.
  if (last && model_->isNewRow(row) && row > 0)
    --row;
  // With no current cell the column is -1, which becomes the first column.
  const int column = qMax(0, grid_->currentIndex().column());
  grid_->setCurrentIndex(model_->index(row, column));
  grid_->scrollTo(model_->index(row, column));
}

void TableSet::exportRows() {
  if (!conn_ || model_->columnCount() == 0)
    return;
  // The export runs the statement again instead of using the rows in the grid, so edits must be on
  // the server first to be part of it.
  if (!commitAll())
    return;
  ADODB::RecordsetPtr rs;
  {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    try {
      rs = std::make_shared<ADODB::Recordset>();
      rs->Open(tds::Sql::fromUserBatch(sql_), conn_, ADODB::adOpenStatic, ADODB::adLockReadOnly);
    } catch (const ADODB::Error &e) {
      rs.reset();
      QGuiApplication::restoreOverrideCursor();
      errMgr_ = std::make_unique<cErrMgr>();
      errMgr_->PushError(e.Number(), e.Description(), e.Source());
      QString text;
      adoBas::ShowErrorStack(errMgr_, text, true, false);
      return;
    }
    QGuiApplication::restoreOverrideCursor();
  }
  fRs2File w(this);
  w.SetObjectsName(0, db_);
  w.SetObjectsName(1, table_);
  w.SetObjectsName(2, sql_);
  w.ExportRS(rs);
  w.exec();
}

void TableSet::fitGrid() {
  if (model_->columnCount() == 0)
    return;
  const int letter = QFontMetrics(grid_->font()).horizontalAdvance(QLatin1Char('W'));
  const QList<tds::Column> columns = model_->columns();
  for (int c = 0; c < columns.size(); ++c) {
    const tds::Column &col = columns[c];
    const int ado = tds::adoTypeCode(col.type);
    // Columns whose type code is in this list keep the width they have.
    static const int keep[] = {10, 12, 13, 64, 128, 132, 136, 138, 139, 204, 205, 8192};
    if (std::find(std::begin(keep), std::end(keep), ado) != std::end(keep))
      continue;
    // For the two wide character types the length is halved, two bytes to a character. An nvarchar
    // column of length 40 named City gives 20 characters, the larger of 20 and 4, and so 20 times
    // the width of a W; 100 characters is the limit.
    int size = col.maxLength;
    if (col.type == tds::SqlType::NChar || col.type == tds::SqlType::NVarChar)
      size /= 2;
    if (col.type == tds::SqlType::Text || col.type == tds::SqlType::NText)
      size = 100;
    const int chars = qMin(100, qMax(size, int(col.name.size())));
    grid_->setColumnWidth(c, letter * chars);
  }
}

bool TableSet::editLongText(const QModelIndex &index) {
  if (!chkText_->isChecked())
    return false;
  const tds::Column column = model_->columns().value(index.column());
  if (column.type != tds::SqlType::Text && column.type != tds::SqlType::NText)
    return false;
  // True keeps the grid from opening an editor of its own on a cell that cannot be changed.
  if (!model_->cellEditable(index.column()))
    return true; // shown, not edited
  fResult w(this);
  w.Stuff_ObjName(db_, column.name);
  w.Action(fResult::TextColumnEditor);
  w.SetText(model_->value(index.row(), index.column()).toString());
  w.exec();
  // A NULL chosen in the text window is stored as an invalid value, distinct from an empty text.
  // Cancelling stores nothing, yet the cell still counts as handled.
  if (w.Confirm())
    model_->setData(index, w.SetNull() ? QVariant() : QVariant(w.Text()));
  return true;
}

void TableSet::deleteSelectedRows() {
  QList<int> rows;
  // selectedRows() gives the rows selected across all columns, so a few marked cells do not delete
  // their row. The new row is left out because it is not on the server yet.
  for (const QModelIndex &i : grid_->selectionModel()->selectedRows())
    if (!model_->isNewRow(i.row()))
      rows << i.row();
  if (rows.isEmpty() || !model_->isEditable())
    return;
  if (QMessageBox::question(this, mainMod::ExeBaseName(),
                            QStringLiteral("Delete %1 row(s)?").arg(rows.size()), QMessageBox::Yes | QMessageBox::No,
                            QMessageBox::No) != QMessageBox::Yes)
    return;
  // From the bottom up: deleting row 7 leaves row 3 at its number, while deleting row 3 first
  // would move row 7 to 6.
  std::sort(rows.begin(), rows.end(), std::greater<int>());
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  for (int row : rows)
    model_->deleteRow(row);
  QGuiApplication::restoreOverrideCursor();
}

bool TableSet::eventFilter(QObject *watched, QEvent *event) {
  // The filter sees keys before the grid does. While a cell is being edited they are left to the
  // editor, so that Escape or Enter there concerns the cell and not the whole row.
  if (watched == grid_ && event->type() == QEvent::KeyPress && !grid_->isEditing()) {
    auto *key = static_cast<QKeyEvent *>(event);
    const QModelIndex current = grid_->currentIndex();
    if (key->key() == Qt::Key_0 && (key->modifiers() & Qt::ControlModifier)) {
      // Ctrl+0: NULL into the current cell.
      if (current.isValid() && model_->cellEditable(current.column()))
        model_->setData(current, QVariant());
      return true;
    }
    // Escape undoes a changed row first; on an unchanged row it passes on to Qt's usual handling.
    if (key->key() == Qt::Key_Escape && current.isValid() && model_->isChanged(current.row())) {
      model_->undoRow(current.row());
      return true;
    }
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && current.isValid() &&
        model_->isChanged(current.row())) {
      commitRow(current.row());
      return true;
    }
    if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier &&
        !grid_->selectionModel()->selectedRows().isEmpty()) {
      deleteSelectedRows();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TableSet::reject() {
  // QDialog's own reject() would hide the window without a close event, and so skip the writing of
  // changed rows in closeEvent.
  close();
}

void TableSet::closeEvent(QCloseEvent *event) {
  if (busy_ || opening_) {
    event->ignore();
    return;
  }
  // The question comes only when a row was refused, and No is the default, so pressing Enter keeps
  // the window and what was typed.
  if (!commitAll() &&
      QMessageBox::question(this, mainMod::ExeBaseName(),
                            QStringLiteral("Some changed rows could not be written (the server's message is on each).\n"
                                           "Close and lose these changes?"),
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
    event->ignore();
    return;
  }
  // The fetch is stopped before the connection is closed; the worker has a connection of its own,
  // so closing conn_ would not end it.
  stopFetch();
  if (conn_ && conn_->State() == ADODB::adStateOpen)
    conn_->Close();
  event->accept();
}

} // namespace query
