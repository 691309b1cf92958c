/*
 * Runs one statement and shows its outcome in a dialog with a grid and a message box that share
 * the same place. A caller sets the database and the statement first, then calls Execute, which
 * collects result, messages and error number before it touches either pane. Values pass through
 * CellText on their way into the grid model, so the model holds finished text and not typed data.
 * Mouse clicks on the tabs and Ctrl+Tab both end in showTab, which keeps tab and visible pane in
 * step.
 */
#include "fRetSet.h"

#include "DmoQueryResults.h"
#include "RowCacheModel.h"
#include "SQLServer.h"
#include "Twips.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QTextEdit>
#include <QVBoxLayout>

using mainMod::GetText;

fRetSet::fRetSet(QWidget *parent) : QDialog(parent, Qt::Dialog | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("fRetSet"));
  setWindowTitle(QStringLiteral("Result"));
  auto *layout = new QVBoxLayout(this);
  tabs_ = new QTabBar(this);
  tabs_->setObjectName(QStringLiteral("tStrip"));
  tabs_->addTab(QStringLiteral("Grid"));
  tabs_->addTab(QStringLiteral("Messages"));
  layout->addWidget(tabs_);
  flex_ = new QTableView(this);
  flex_->setObjectName(QStringLiteral("Flex"));
  model_ = new RowCacheModel(this);
  flex_->setModel(model_);
  flex_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  flex_->verticalHeader()->hide();
  // Row height follows the font, with 4 pixels to spare, so that text is not cut when the font is
  // larger.
  flex_->verticalHeader()->setDefaultSectionSize(flex_->fontMetrics().height() + 4);
  layout->addWidget(flex_, 1);
  tRes_ = new QTextEdit(this);
  tRes_->setObjectName(QStringLiteral("tRes"));
  tRes_->setAcceptRichText(false);
  tRes_->hide();
  layout->addWidget(tRes_, 1);
  close_ = new QPushButton(GetText(997), this);
  close_->setObjectName(QStringLiteral("cmd(0)"));
  connect(close_, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(close_, 0, Qt::AlignHCenter);
  flex_->installEventFilter(this);
  tRes_->installEventFilter(this);
  // tabBarClicked comes from the mouse only, so the setCurrentIndex in showTab does not call back
  // into this handler. A click beside the tabs arrives as -1 and is ignored.
  connect(tabs_, &QTabBar::tabBarClicked, this, [this](int index) {
    if (index >= 0)
      showTab(index);
  });
  setMinimumSize(Twips::ToPixels(5235), Twips::ToPixels(4770));
  resize(Twips::ToPixels(7000), Twips::ToPixels(5500));
  mainMod::CenterForm(this);
}

// Index 0 is the grid; any other index is the messages. Both panes have the same stretch in the
// layout, so one is hidden before the other is shown; with both visible they would split the
// height.
void fRetSet::showTab(int index) {
  tabs_->setCurrentIndex(index);
  // The casts give both branches the common type QWidget *, since the two pane classes do not
  // convert to each other.
  QWidget *shown = index == 0 ? static_cast<QWidget *>(flex_) : tRes_;
  QWidget *hidden = index == 0 ? static_cast<QWidget *>(tRes_) : flex_;
  hidden->hide();
  shown->show();
  shown->raise();
  shown->setFocus();
}

bool fRetSet::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::KeyPress) {
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::ControlModifier) {
      // The modulo wraps around: with two tabs, 0 goes to 1 and 1 goes back to 0. Returning true
      // keeps the key from the grid or text box, which would otherwise handle Tab itself.
      showTab((tabs_->currentIndex() + 1) % tabs_->count());
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Serves Ctrl+Tab when the focus is on a widget without the event filter, such as the Close
// button, and the key is passed up to the dialog.
void fRetSet::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_Tab && event->modifiers() == Qt::ControlModifier) {
    showTab((tabs_->currentIndex() + 1) % tabs_->count());
    return;
  }
  QDialog::keyPressEvent(event);
}

// Chooses by type code first, so binary, long text and GUID columns show a fixed mark whatever the
// value is. Number and date types give an empty string for an invalid value, while a bit draws the
// empty box for it, the same as for 0. An unlisted type gives an empty string.
QString fRetSet::CellText(const QVariant &value, int odbcType) {
  switch (odbcType) {
  case 0: return GetText(12);
  case -2: return QStringLiteral("..Binary");
  case -4: return QStringLiteral("..BLOB");
  case -1: case -10: return QStringLiteral("..MEMO");
  case -11: return QStringLiteral("{..Guid..}");
  case 1: case 12: case -8: case -9: return value.toString();
  case 3: case 7:
    // English formatting is fixed here, whatever the user's locale: 1234.5 becomes "1,234.5000".
    return value.isValid() ? QLocale(QLocale::English).toString(value.toDouble(), 'f', 4) : QString();
  case 8:
    return value.isValid() ? QLocale(QLocale::English).toString(value.toDouble(), 'f', 8) : QString();
  // Only the date is shown; 14:30 on 1 March 2024 reads "01/03/2024".
  case 93: return value.isValid() ? value.toDateTime().toString(QStringLiteral("dd/MM/yyyy")) : QString();
  case -6: case 5: case 4: case 2:
    // The cast cuts towards zero, so half a unit is added away from zero first: 2.5 becomes 3 and
    // -2.5 becomes -3.
    return value.isValid() ? QLocale(QLocale::English).toString(qint64(value.toDouble() + (value.toDouble() < 0 ? -0.5 : 0.5)))
                           : QString();
  // A ticked or an empty box.
  case -7: return value.isValid() && value.toBool() ? QStringLiteral("\u2611") : QStringLiteral("\u2610");
  default: return QString();
  }
}

void fRetSet::Execute() {
  QString messages;
  SQLDMO::QueryResultsPtr results;
  qint32 error = 0;
  try {
    // A missing server object is thrown as an error too, so that it reaches the panes by the same
    // path as a failed statement.
    if (!mainMod::gSQLServer)
      throw SQLDMO::Error(SQLDMO::kErrNotConnected, QStringLiteral("The server object is not connected"));
    auto db = mainMod::gSQLServer->Databases().Item(db_);
    results = db->ExecuteWithResultsAndMessages(tds::Sql::fromUserBatch(sql_), messages);
  } catch (const SQLDMO::Error &e) {
    error = e.Number();
    // Messages already received are kept; the error's own description stands in only when there
    // are none.
    if (messages.isEmpty())
      messages = e.Description();
  }
  tRes_->setPlainText(messages);
  model_->setResultSetLayout(false);
  if (error != 0) {
    // On an error the grid is a single heading with the error number, stretched over the full
    // width; the text is on the other tab.
    model_->reset(QStringList{GetText(1986) + QStringLiteral(": ") + QString::number(error)});
    flex_->setColumnWidth(0, flex_->viewport()->width());
  } else {
    tRes_->setReadOnly(true);
    if (results && results->ResultSets() > 0) {
      const tds::ResultSet &set = results->sets().first();
      // The empty first heading belongs to the row numbers, so column c of the result is column c
      // + 1 in the grid.
      QStringList headers{QString()};
      for (const tds::Column &c : set.columns)
        headers << c.name;
      model_->reset(headers);
      QList<tds::Row> rows;
      rows.reserve(set.rows.size());
      for (int r = 0; r < set.rows.size(); ++r) {
        tds::Row line{QString::number(r + 1)};
        for (int c = 0; c < set.columns.size(); ++c)
          line << CellText(set.rows[r].value(c), tds::odbcTypeCode(set.columns[c].type));
        rows << line;
      }
      // A result without rows still gets one blank line, as wide as the headings including the row
      // number column.
      if (rows.isEmpty())
        rows << tds::Row(headers.size(), QString());
      model_->appendRows(rows);
      for (int c = 0; c < set.columns.size(); ++c) {
        const int odbc = tds::odbcTypeCode(set.columns[c].type);
        Qt::Alignment a;
        switch (odbc) {
        case 1: case 12: case -8: case -9: case 93: a = Qt::AlignLeft | Qt::AlignVCenter; break;
        case 3: case 7: case 8: case -6: case 5: case 4: case 2: a = Qt::AlignRight | Qt::AlignVCenter; break;
        case -7: a = Qt::AlignCenter; break;
        default: break;
        }
        // Types not listed above leave the flags empty, and the model's own alignment then stays
        // in force.
        if (a)
          model_->setColumnAlignment(c + 1, a);
      }
      flex_->setColumnWidth(0, Twips::ToPixels(500));
      flex_->scrollToTop();
    } else {
      // A statement that returns no result set leaves one unnamed column with one blank cell.
      model_->reset(QStringList{QString()});
      model_->appendRows(QList<tds::Row>{tds::Row{QString()}});
    }
  }
  showTab(0);
  // Nothing here sets the override cursor; this ends one that the caller may have set before the
  // call. Qt ignores the call when there is none.
  QGuiApplication::restoreOverrideCursor();
}
