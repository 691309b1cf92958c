/*
 * Shows the start-up parameters of the connected server and lets the user add one or drop several.
 * The list is a copy: Reload() reads it from the server, and a successful add or drop ends in
 * another Reload() instead of patching the rows. Row order matters, because DropSelected() turns a
 * row's place into the parameter's position. Without a connected server the list stays empty and
 * both actions return false.
 */
#include "fParam.h"

#include "DmoAdmin.h"
#include "Twips.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <algorithm>

using mainMod::GetText;

fParam::fParam(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fParam"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  resize(Twips::ToPixels(6000), Twips::ToPixels(4400));
  setMinimumSize(size());
  auto *warn = new QLabel(mainMod::ReplaceTokens(GetText(845), {QStringLiteral("1%")}, {QStringLiteral("\n")}), this);
  warn->setObjectName(QStringLiteral("lbl(2)"));
  warn->setAlignment(Qt::AlignCenter);
  warn->setWordWrap(true);
  QPalette pal = warn->palette();
  pal.setColor(QPalette::WindowText, pal.color(QPalette::Highlight));
  warn->setPalette(pal);
  auto *lbl0 = new QLabel(GetText(841), this);
  lbl0->setObjectName(QStringLiteral("lbl(0)"));
  m_txt = new QLineEdit(this);
  m_txt->setObjectName(QStringLiteral("txt"));
  lbl0->setBuddy(m_txt);
  auto *lbl1 = new QLabel(GetText(842), this);
  lbl1->setObjectName(QStringLiteral("lbl(1)"));
  m_list = new QListWidget(this);
  m_list->setObjectName(QStringLiteral("Lst"));
  m_list->setSelectionMode(QAbstractItemView::MultiSelection);
  lbl1->setBuddy(m_list);
  m_cmd[0] = new QPushButton(GetText(997), this);
  m_cmd[2] = new QPushButton(GetText(361), this);
  m_cmd[3] = new QPushButton(GetText(8), this);
  // Slot 1 of m_cmd has no button and stays null, so the loop names its indexes instead of
  // counting through the array.
  for (int i : {0, 2, 3}) {
    m_cmd[i]->setObjectName(QStringLiteral("cmd(%1)").arg(i));
    m_cmd[i]->setAutoDefault(false);
  }
  // Enter in the parameter box adds it; it never closes the window.
  m_cmd[2]->setDefault(true);
  auto *g = new QGridLayout(this);
  g->addWidget(warn, 0, 0, 1, 2);
  g->addWidget(lbl0, 1, 0, 1, 2);
  g->addWidget(m_txt, 2, 0);
  g->addWidget(m_cmd[2], 2, 1);
  g->addWidget(lbl1, 3, 0, 1, 2);
  g->addWidget(m_list, 4, 0, 2, 1);
  g->addWidget(m_cmd[3], 4, 1, Qt::AlignTop);
  g->addWidget(m_cmd[0], 5, 1, Qt::AlignBottom);
  g->setRowStretch(4, 1);
  g->setColumnStretch(0, 1);
  // Spaces alone leave the button disabled, in step with AddParameter(), which trims the text and
  // refuses an empty result.
  connect(m_txt, &QLineEdit::textChanged, this, [this](const QString &t) { m_cmd[2]->setEnabled(!t.trimmed().isEmpty()); });
  connect(m_list, &QListWidget::itemSelectionChanged, this,
          [this] { m_cmd[3]->setEnabled(!m_list->selectedItems().isEmpty()); });
  connect(m_cmd[0], &QPushButton::clicked, this, &QDialog::reject);
  connect(m_cmd[2], &QPushButton::clicked, this, &fParam::AddParameter);
  connect(m_cmd[3], &QPushButton::clicked, this, &fParam::DropSelected);
  const QString net = mainMod::gSQLServer ? mainMod::gSQLServer->NetName() : QString();
  setWindowTitle(net + QStringLiteral(" - ") + GetText(840));
  mainMod::FitCaption(this);
  Reload();
  mainMod::CenterForm(this);
}

// Returns false in every case, so a caller can report the error and leave in one statement.
// NormalCursor() runs first because Reload() gets here with its wait cursor still set.
bool fParam::fail(const QString &number, const QString &text) {
  mainMod::NormalCursor();
  mainMod::ShowInfo(this, GetText(1986) + QStringLiteral(": ") + number + QStringLiteral(" - ") + text);
  return false;
}

void fParam::Reload() {
  m_txt->clear();
  m_list->clear();
  // Set directly: clearing a box that is already empty sends no textChanged, so the handler would
  // not run.
  m_cmd[2]->setEnabled(false);
  m_cmd[3]->setEnabled(false);
  if (!mainMod::gSQLServer)
    return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  SQLDMO::StartupParameters p(mainMod::gSQLServer->core());
  try {
    // A failed read leaves the list empty, since the old rows were cleared above.
    p.Refresh();
  } catch (const SQLDMO::Error &e) {
    fail(QString::number(e.Number()), e.Description());
    return;
  }
  // Positions in the collection start at 1, so list row 0 holds Item(1). DropSelected() relies on
  // this offset.
  for (int i = 1; i <= p.Count(); ++i)
    m_list->addItem(p.Item(i));
  m_cmd[3]->setEnabled(false);
  QApplication::restoreOverrideCursor();
}

bool fParam::AddParameter() {
  const QString text = m_txt->text().trimmed();
  if (text.isEmpty() || !mainMod::gSQLServer)
    return false;
  SQLDMO::StartupParameters p(mainMod::gSQLServer->core());
  try {
    p.Refresh();
    p.Add(text);
  } catch (const SQLDMO::Error &e) {
    return fail(QString::number(e.Number()), e.Description()); // the typed text stays
  }
  Reload();
  return true;
}

bool fParam::DropSelected() {
  if (!mainMod::gSQLServer)
    return false;
  QList<int> positions;
  for (int i = 0; i < m_list->count(); ++i)
    if (m_list->item(i)->isSelected())
      positions.append(i + 1);
  if (positions.isEmpty())
    return false;
  SQLDMO::StartupParameters p(mainMod::gSQLServer->core());
  try {
    p.Refresh();
    // Highest position first, because a removal moves the later ones down. With 2 and 4 selected,
    // removing 2 first would make the old 4 the new 3, and Remove(4) would miss it.
    std::sort(positions.begin(), positions.end(), std::greater<int>());
    for (int pos : positions)
      p.Remove(pos);
  } catch (const SQLDMO::Error &e) {
    fail(QString::number(e.Number()), e.Description());
    // The loop may have stopped partway, so the list is read again to show what the server holds
    // now.
    Reload();
    return false;
  }
  Reload();
  return true;
}
