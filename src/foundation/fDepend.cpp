#include "fDepend.h"

#include "FlexEdit.h"
#include "Twips.h"
#include "clsDepen.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

int typePicture(qint32 type) {
  switch (type) {
  case 2:
  case 8: return FlexEdit::PicTable;
  case 1: return FlexEdit::PicUserType;
  case 4: return FlexEdit::PicView;
  case 16: return FlexEdit::PicProcedure;
  case 64: return FlexEdit::PicDefault;
  case 128: return FlexEdit::PicRule;
  case 256: return FlexEdit::PicTrigger;
  default: return 0;
  }
}

constexpr int kPictureWidth = 350;  // twips
constexpr int kSequenceWidth = 850; // twips

} // namespace

fDepend::fDepend(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fDepend"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  auto *grids = new QGridLayout;
  for (int i = 0; i < 2; ++i) {
    lbl_[i] = new QLabel(this);
    lbl_[i]->setObjectName(QStringLiteral("lbl(%1)").arg(i));
    lbl_[i]->setWordWrap(true);
    auto *g = new QTableWidget(this);
    g->setObjectName(QStringLiteral("Flex(%1)").arg(i));
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->verticalHeader()->hide();
    g->horizontalHeader()->hide(); // row 0 is the header, its first cell over two columns
    g->horizontalHeader()->setMinimumSectionSize(1);
    g->setWordWrap(false);
    g->verticalHeader()->setDefaultSectionSize(g->fontMetrics().height() + 6);
    g->setItemDelegate(new FlexEdit::PictureDelegate(g));
    g->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    g->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    g->viewport()->installEventFilter(this); // the name column follows the grid's width
    flex_[i] = g;
    grids->addWidget(lbl_[i], 0, i);
    grids->addWidget(g, 1, i);
  }
  close_ = new QPushButton(mainMod::GetText(997), this);
  close_->setObjectName(QStringLiteral("cmd(0)"));
  close_->setDefault(true);
  connect(close_, &QPushButton::clicked, this, &QDialog::accept);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(close_);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(grids, 1);
  layout->addLayout(buttons);
  setFixedSize(Twips::ToPixels(9600), Twips::ToPixels(4800));
  mainMod::CenterForm(this);
}

void fDepend::Stuff_Exec(const QString &sVal, const DependencyList &oCollChild, const DependencyList &oCollParent) {
  setWindowTitle(mainMod::GetText(560) + QStringLiteral(" # ") + sVal + QStringLiteral("#"));
  lbl_[0]->setText(mainMod::GetText(561) + QLatin1Char(' ') + sVal);
  lbl_[1]->setText(QString(mainMod::GetText(562)).replace(QLatin1Char('%'), sVal));
  fill(flex_[0], oCollChild);
  fill(flex_[1], oCollParent);
}

void fDepend::fill(QTableWidget *grid, const DependencyList &rows) {
  grid->setUpdatesEnabled(false);
  grid->clear();
  grid->setColumnCount(3);
  const int dataRows = rows.isEmpty() ? 1 : rows.count();
  grid->setRowCount(1 + dataRows);
  auto header = [&](int column, const QString &text) {
    auto *item = new QTableWidgetItem(text);
    item->setFont([&] { QFont f = grid->font(); f.setBold(true); return f; }());
    item->setBackground(grid->palette().button());
    item->setFlags(Qt::ItemIsEnabled);
    grid->setItem(0, column, item);
  };
  header(0, mainMod::GetText(563));
  header(2, mainMod::GetText(564));
  grid->setSpan(0, 0, 1, 2);
  for (int r = 0; r < dataRows; ++r) {
    const int row = r + 1;
    auto *name = new QTableWidgetItem;
    auto *seq = new QTableWidgetItem;
    name->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    seq->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->setItem(row, 0, new QTableWidgetItem);
    grid->setItem(row, 1, name);
    grid->setItem(row, 2, seq);
    if (rows.isEmpty())
      continue;
    const cDepObj &o = rows.rows().at(r);
    name->setText(o.oName + QStringLiteral(" (") + o.oOwner + QLatin1Char(')'));
    seq->setText(QString::number(o.oSequence));
    if (const int pic = typePicture(o.oType))
      FlexEdit::SetCellPicture(grid, row, 0, pic);
  }
  grid->setColumnWidth(0, Twips::ToPixels(kPictureWidth));
  // Wide enough for its header in this language.
  QFont bold = grid->font();
  bold.setBold(true);
  grid->setColumnWidth(2, qMax(Twips::ToPixels(kSequenceWidth),
                               QFontMetrics(bold).horizontalAdvance(mainMod::GetText(564)) + 16));
  grid->setUpdatesEnabled(true);
  fit(grid);
  grid->scrollToTop();
  grid->setCurrentCell(1, 1);
}

// The name column takes the rest of the grid's width (the vertical scroll
// bar always shows, so the viewport is the width to fill).
void fDepend::fit(QTableWidget *grid) {
  const int rest = grid->viewport()->width() - grid->columnWidth(0) - grid->columnWidth(2);
  grid->setColumnWidth(1, qMax(rest, Twips::ToPixels(200)));
}

bool fDepend::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::Resize)
    for (QTableWidget *g : flex_)
      if (watched == g->viewport() && g->columnCount() == 3)
        fit(g);
  return QDialog::eventFilter(watched, event);
}
