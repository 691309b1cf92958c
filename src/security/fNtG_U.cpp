#include "fNtG_U.h"

#include "FlexEdit.h"
#include "SecurityUtil.h"
#include "Twips.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using mainMod::GetText;

fNtG_U::fNtG_U(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fNtG_U"));
  auto *lay = new QVBoxLayout(this);
  auto *top = new QHBoxLayout;
  auto *label = new QLabel(GetText(2215), this);
  label->setObjectName(QStringLiteral("lblFilter"));
  filter_ = new QComboBox(this);
  filter_->setObjectName(QStringLiteral("cboFilter"));
  filter_->addItems({GetText(1591), GetText(1592), GetText(1593)});
  filter_->setCurrentIndex(0);
  top->addWidget(label);
  top->addWidget(filter_, 1);
  lay->addLayout(top);
  grid_ = new QTableWidget(this);
  grid_->setObjectName(QStringLiteral("Flex"));
  security::PrepareGrid(grid_);
  grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  grid_->installEventFilter(this);
  security::KeepFitted(grid_, [this] {
    if (grid_->columnCount() == 4)
      FlexEdit::FitColumn(grid_, 3, Twips::FromPixels(grid_->columnWidth(2)));
  });
  connect(grid_, &QTableWidget::currentCellChanged, this, [this](int, int column, int, int previousColumn) {
    if (column != previousColumn)
      search_.clear();
    currentRow();
  });
  lay->addWidget(grid_, 1);
  auto *buttons = new QHBoxLayout;
  cmd_[0] = new QPushButton(GetText(1), this);
  cmd_[1] = new QPushButton(GetText(80), this);
  for (int i = 0; i < 2; ++i)
    cmd_[i]->setObjectName(QStringLiteral("cmd(%1)").arg(i));
  cmd_[1]->setDefault(true);
  buttons->addStretch(1);
  buttons->addWidget(cmd_[1]);
  buttons->addWidget(cmd_[0]);
  lay->addLayout(buttons);
  connect(cmd_[0], &QPushButton::clicked, this, &QDialog::reject);
  connect(cmd_[1], &QPushButton::clicked, this, [this] {
    chosen_ = true;
    accept();
  });
  connect(filter_, &QComboBox::currentIndexChanged, this, [this] { FillGrid(); });
  resize(Twips::ToPixels(7400), Twips::ToPixels(5200));
  mainMod::PrepareForm(this);
}

void fNtG_U::CollGrpUser(const QList<cNTuser> &oColl, bool bACL) {
  accounts_ = oColl;
  captionId_ = bACL ? 1590 : 1595;
}

void fNtG_U::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  if (!filled_)
    FillGrid();
}

void fNtG_U::FillGrid() {
  filled_ = true;
  const int keep = filter_->currentIndex();
  grid_->setUpdatesEnabled(false);
  const QSignalBlocker block(grid_);
  grid_->clear();
  grid_->setRowCount(0);
  grid_->setColumnCount(4);
  grid_->setHorizontalHeaderLabels({QString(), GetText(170), GetText(200), GetText(360)});
  grid_->setColumnWidth(0, Twips::ToPixels(300));
  grid_->setColumnWidth(1, Twips::ToPixels(600));
  grid_->setColumnWidth(2, qMax(Twips::ToPixels(1500), grid_->viewport()->width() / 2));
  rowAccount_.clear();
  for (bool groups : {true, false})
    for (int i = 0; i < accounts_.size(); ++i) {
      const cNTuser &a = accounts_[i];
      if (a.IsGroup != groups || (keep == 1 && a.IsUsed) || (keep == 2 && !a.IsUsed))
        continue;
      const int r = grid_->rowCount();
      grid_->insertRow(r);
      for (int c = 0; c < 4; ++c)
        grid_->setItem(r, c, new QTableWidgetItem);
      FlexEdit::SetCellPicture(grid_, r, 1, groups ? FlexEdit::PicGroup : FlexEdit::PicUser);
      grid_->item(r, 2)->setText(a.Name);
      grid_->item(r, 3)->setText(a.Description);
      rowAccount_.append(i);
    }
  mainMod::FixGridHeader(grid_);
  grid_->setUpdatesEnabled(true);
  FlexEdit::FitColumn(grid_, 3, Twips::FromPixels(grid_->columnWidth(2)));
  markedRow_ = -1;
  if (grid_->rowCount() > 0)
    grid_->setCurrentCell(0, 2);
  currentRow();
  setWindowTitle(mainMod::ReplaceTokens(GetText(captionId_), {QStringLiteral("1%")}, {QString::number(grid_->rowCount())}));
}

void fNtG_U::currentRow() {
  const int r = grid_->currentRow();
  if (r != markedRow_) {
    if (markedRow_ >= 0 && markedRow_ < grid_->rowCount())
      FlexEdit::SetCellPicture(grid_, markedRow_, 0, 0);
    if (r >= 0)
      FlexEdit::SetCellPicture(grid_, r, 0, FlexEdit::PicRowMarker);
    markedRow_ = r;
  }
  if (r >= 0 && r < rowAccount_.size()) {
    const cNTuser &a = accounts_[rowAccount_[r]];
    grid_->setToolTip(a.Name + QStringLiteral(" - ") + a.Description);
  } else {
    grid_->setToolTip(QString());
  }
}

QString fNtG_U::SelectedItem() const {
  const int r = grid_->currentRow();
  return r >= 0 && r < rowAccount_.size() ? accounts_[rowAccount_[r]].Name : QString();
}

bool fNtG_U::typeAhead(int key, const QString &text) {
  if (key == Qt::Key_Backspace) {
    search_.clear();
    return true;
  }
  if (text.size() != 1)
    return false;
  const QChar ch = text.at(0);
  if (!(ch.isLetterOrNumber() || ch == QLatin1Char(' ') || ch == QLatin1Char('-') || ch == QLatin1Char('.') ||
        ch == QLatin1Char('\\') || ch == QLatin1Char('_')))
    return false;
  // The pictures hold no text: a row clicked on its picture is found by name.
  const int column = grid_->currentColumn() < 2 ? 2 : grid_->currentColumn();
  auto find = [&](const QString &prefix) {
    for (int r = 0; r < grid_->rowCount(); ++r) {
      const QTableWidgetItem *it = grid_->item(r, column);
      if (it && it->text().startsWith(prefix, Qt::CaseInsensitive))
        return r;
    }
    return -1;
  };
  const QString typed = ch.toUpper();
  int row = find(search_ + typed);
  if (row >= 0) {
    search_ += typed;
  } else if ((row = find(typed)) >= 0) {
    search_ = typed;
  } else {
    search_.clear();
    return true;
  }
  const QSignalBlocker block(grid_); // moving keeps the search text
  grid_->setCurrentCell(row, column);
  currentRow();
  return true;
}

bool fNtG_U::eventFilter(QObject *obj, QEvent *event) {
  if (obj == grid_ && event->type() == QEvent::KeyPress) {
    const auto *k = static_cast<QKeyEvent *>(event);
    if (!(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) && typeAhead(k->key(), k->text()))
      return true;
  }
  return QDialog::eventFilter(obj, event);
}
