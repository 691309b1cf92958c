/*
 * Lets the user browse the SQL Server Agent job categories of the connected server, add and drop
 * them, and move jobs between them. LoadCategories rebuilds the tree from the server, and
 * updateButtons then decides whether the current node may be dropped. openCategory runs fAddCat
 * modally and reloads the tree when that window reports a change. In fAddCat, LoadCategory has to
 * run before the window is shown, because an empty or filled category_ decides whether save adds a
 * category or moves jobs. Ticks change members_ only; nothing reaches the server until save.
 */
#include "fJobCat.h"

#include "FlexEdit.h"
#include "JobMod.h"
#include "SQLServer.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModServer.h"
#include "mainModUtil.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

using mainMod::GetText;

namespace agent {

namespace {

// Holds the bare category name on top-level nodes. The visible text also carries the job count, so
// it can't serve as the key for comparing, opening or dropping.
constexpr int fJobCatKeyRole = Qt::UserRole + 1;

// The job names (c2) and categories (c6) of sp_help_job, optionally of one category.
QList<QPair<QString, QString>> fJobCatJobs(const QString &category, bool all) {
  SQLDMO::JobFilter f;
  if (!all)
    f.Category = category;
  auto r = mainMod::gSQLServer->JobServer().EnumJobs(f);
  QList<QPair<QString, QString>> out;
  if (r && r->ResultSets() > 0) {
    // Result sets, rows and columns count from 1 here, so c2 is column 3 and c6 is column 7.
    r->SetCurrentResultSet(1);
    for (int i = 1; i <= r->Rows(); ++i)
      out.append({r->GetColumnString(i, 3), r->GetColumnString(i, 7)});
  }
  return out;
}

bool fJobCatSysadmin() { return mainMod::LoginHasRole(mainMod::RoleTest::SysAdmin, QString()); }

} // namespace

fJobCat::fJobCat(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fJobCat"));
  setProperty("HelpContextID", 615);
  setModal(true);
  resize(420, 380);
  setWindowTitle(mainMod::ReplaceTokens(GetText(2590), {QStringLiteral("1%")},
                                        {mainMod::gSQLServer ? mainMod::gSQLServer->Name() : QString()}));
  auto *lay = new QVBoxLayout(this);
  tree_ = new QTreeWidget(this);
  tree_->setObjectName(QStringLiteral("tView"));
  tree_->setHeaderHidden(true);
  lay->addWidget(tree_, 1);
  auto *buttons = new QHBoxLayout;
  const int texts[4] = {9, 361, 8, 1839};
  const char *names[4] = {"cmdExit", "cmdAdd", "cmdDrop", "cmdEdit"};
  buttons->addStretch();
  for (int i = 0; i < 4; ++i) {
    cmd_[i] = new QPushButton(GetText(texts[i]), this);
    cmd_[i]->setObjectName(QLatin1String(names[i]));
    cmd_[i]->setAutoDefault(false);
    buttons->addWidget(cmd_[i]);
  }
  lay->addLayout(buttons);
  // Add depends on the role alone. Drop gets only a first state here, since updateButtons
  // recomputes it from the current node.
  const bool admin = fJobCatSysadmin();
  cmd_[1]->setEnabled(admin);
  cmd_[2]->setEnabled(admin);
  connect(cmd_[0], &QPushButton::clicked, this, &QDialog::accept);
  connect(cmd_[1], &QPushButton::clicked, this, [this] { openCategory(QString()); });
  connect(cmd_[3], &QPushButton::clicked, this, [this] {
    if (QTreeWidgetItem *n = tree_->currentItem())
      openCategory(n->data(0, fJobCatKeyRole).toString());
  });
  connect(cmd_[2], &QPushButton::clicked, this, &fJobCat::dropCategory);
  connect(tree_, &QTreeWidget::currentItemChanged, this, [this] { updateButtons(); });
  mainMod::CenterForm(this);
}

// Rebuilds the whole tree, with one job query per category for its count and child nodes.
// preSelected is matched without regard to case. A server error ends the loop and is shown, and
// the nodes built before it stay.
void fJobCat::LoadCategories(const QString &preSelected) {
  mainMod::WaitCursor wait;
  // Clearing and filling can move the current item, which fires updateButtons; the flag mutes it
  // until the tree is complete.
  filling_ = true;
  tree_->clear();
  try {
    auto &cats = mainMod::gSQLServer->JobServer().JobCategories();
    cats.Refresh(true);
    for (int i = 1; i <= cats.Count(); ++i) {
      const auto c = cats.Item(i);
      // Jobs taken out of another category fall back to the one with ID 0. Its name is kept so
      // that updateButtons can refuse to drop it.
      if (c->ID() == 0)
        defaultCategory_ = c->Name();
      const auto jobs = fJobCatJobs(c->Name(), false);
      // The two-argument arg() replaces both places in one pass, so a category name that itself
      // contains %2 stays intact. A category Nightly with three jobs reads "Nightly (3)".
      auto *node = new QTreeWidgetItem(tree_, {QStringLiteral("%1 (%2)").arg(c->Name(), QString::number(jobs.size()))});
      node->setData(0, fJobCatKeyRole, c->Name());
      for (const auto &j : jobs)
        new QTreeWidgetItem(node, {j.first});
    }
  } catch (const SQLDMO::Error &e) {
    mainMod::ShowInfo(this, JobMod::ErrorLine(e.Number(), e.Description()));
  }
  filling_ = false;
  if (!preSelected.isEmpty())
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
      QTreeWidgetItem *n = tree_->topLevelItem(i);
      if (n->data(0, fJobCatKeyRole).toString().compare(preSelected, Qt::CaseInsensitive) == 0) {
        n->setExpanded(true);
        tree_->setCurrentItem(n);
        break;
      }
    }
  // Needed when nothing was preselected, because then no currentItemChanged signal brings the
  // buttons up to date.
  updateButtons();
}

void fJobCat::updateButtons() {
  if (filling_)
    return;
  QTreeWidgetItem *n = tree_->currentItem();
  // Drop needs a top-level node without jobs that isn't the default category. The role test stands
  // last, so the login is only checked when the node itself qualifies.
  cmd_[2]->setEnabled(n && !n->parent() && n->childCount() == 0 &&
                      n->data(0, fJobCatKeyRole).toString().compare(defaultCategory_, Qt::CaseInsensitive) != 0 &&
                      fJobCatSysadmin());
}

void fJobCat::openCategory(const QString &name) {
  fAddCat w(this);
  w.LoadCategory(name);
  w.exec();
  // After a save the name field is read-only and holds the category just stored, so its text names
  // the node to select again.
  if (w.Changed()) {
    LoadCategories(w.txtName()->text().trimmed());
    changed_ = true;
  }
}

void fJobCat::dropCategory() {
  QTreeWidgetItem *n = tree_->currentItem();
  if (!n || !cmd_[2]->isEnabled())
    return;
  const QString key = n->data(0, fJobCatKeyRole).toString();
  mainMod::Beep();
  if (n->parent() || n->childCount() > 0 || key.compare(defaultCategory_, Qt::CaseInsensitive) == 0) {
    mainMod::ShowInfo(this, mainMod::ReplaceTokens(GetText(2592), {QStringLiteral("1%")}, {key}));
    return;
  }
  if (QMessageBox::question(this, mainMod::ExeBaseName(), mainMod::ReplaceTokens(GetText(2591), {QStringLiteral("1%")}, {key}),
                            QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
    return;
  try {
    mainMod::WaitCursor wait;
    mainMod::gSQLServer->JobServer().JobCategories().Remove(key);
  } catch (const SQLDMO::Error &e) {
    mainMod::ShowInfo(this, JobMod::ErrorLine(e.Number(), e.Description()));
    return;
  }
  // The node goes only after the server has removed the category. Deleting the item also takes it
  // out of the tree, so no reload is needed.
  delete n;
  changed_ = true;
  updateButtons();
}

// ---- fAddCat

fAddCat::fAddCat(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fAddCat"));
  setProperty("HelpContextID", 615);
  setModal(true);
  resize(480, 360);
  auto *lay = new QVBoxLayout(this);
  auto *top = new QHBoxLayout;
  top->addWidget(new QLabel(GetText(200), this));
  txtName_ = new QLineEdit(this);
  txtName_->setObjectName(QStringLiteral("txtName"));
  txtName_->setMaxLength(128);
  top->addWidget(txtName_, 1);
  lay->addLayout(top);
  auto *mid = new QHBoxLayout;
  lblJobs_ = new QLabel(GetText(2602), this);
  chkAll_ = new QCheckBox(GetText(2603), this);
  chkAll_->setObjectName(QStringLiteral("chkAll"));
  mid->addWidget(lblJobs_, 1);
  mid->addWidget(chkAll_);
  lay->addLayout(mid);
  flex_ = new QTableWidget(this);
  flex_->setObjectName(QStringLiteral("Flex"));
  flex_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  flex_->setSelectionMode(QAbstractItemView::SingleSelection);
  flex_->verticalHeader()->hide();
  // The view doesn't take ownership of a delegate; flex_ as its parent deletes it.
  flex_->setItemDelegate(new FlexEdit::PictureDelegate(flex_));
  flex_->horizontalHeader()->setStretchLastSection(true);
  flex_->installEventFilter(this);
  lay->addWidget(flex_, 1);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  cmdClose_ = new QPushButton(GetText(997), this);
  cmdClose_->setObjectName(QStringLiteral("cmdClose"));
  cmdOk_ = new QPushButton(GetText(80), this);
  cmdOk_->setObjectName(QStringLiteral("cmdOk"));
  cmdOk_->setDefault(true);
  buttons->addWidget(cmdClose_);
  buttons->addWidget(cmdOk_);
  lay->addLayout(buttons);
  connect(cmdClose_, &QPushButton::clicked, this, &QDialog::reject);
  connect(cmdOk_, &QPushButton::clicked, this, &fAddCat::save);
  connect(txtName_, &QLineEdit::textChanged, this, [this] { cmdOk_->setEnabled(!txtName_->text().trimmed().isEmpty()); });
  connect(chkAll_, &QCheckBox::toggled, this, [this](bool on) {
    if (filling_)
      return;
    // A new category has no members yet, so the tick is taken back. filling_ makes the nested
    // toggled signal return at once.
    if (category_.isEmpty()) {
      filling_ = true;
      chkAll_->setChecked(false);
      filling_ = false;
      return;
    }
    lblJobs_->setText(GetText(on ? 2602 : 2601));
    LoadCategory(category_);
  });
  connect(flex_, &QTableWidget::cellDoubleClicked, this, [this] { toggleCurrent(); });
  mainMod::CenterForm(this);
}

// Fills the window for an existing category, or for a new one when category is empty. It also runs
// when chkAll_ is toggled and after save, and rebuilds members_ from the server, which drops ticks
// that weren't saved.
void fAddCat::LoadCategory(const QString &category) {
  members_.clear();
  category_ = category;
  txtName_->setText(category);
  txtName_->setReadOnly(!category.isEmpty());
  setWindowTitle(mainMod::ReplaceTokens(GetText(2600), {QStringLiteral("1%"), QStringLiteral("2%")},
                                        {category.isEmpty() ? GetText(103) : category, mainMod::gSQLServer->Name()}));
  filling_ = true;
  if (category.isEmpty())
    chkAll_->setChecked(false);
  chkAll_->setEnabled(!category.isEmpty());
  // Has to follow setText() above, whose textChanged handler turns OK on for a non-empty name.
  // From here a typed name or a toggled job enables it.
  cmdOk_->setEnabled(false);
  mainMod::WaitCursor wait;
  const bool all = chkAll_->isChecked();
  flex_->clear();
  flex_->setRowCount(0);
  // Only the three-column form can be edited: it lists jobs of all categories and fills members_,
  // while the one-column form just shows the members.
  flex_->setColumnCount(all ? 3 : 1);
  flex_->setHorizontalHeaderLabels(all ? QStringList{GetText(2604), GetText(2605), GetText(2606)} : QStringList{GetText(2604)});
  try {
    if (!category.isEmpty()) {
      auto &cats = mainMod::gSQLServer->JobServer().JobCategories();
      cats.Refresh(true);
      isDefault_ = cats.Contains(category) && cats.Item(category)->ID() == 0;
      for (const auto &j : fJobCatJobs(category, all)) {
        const int r = flex_->rowCount();
        flex_->insertRow(r);
        flex_->setItem(r, 0, new QTableWidgetItem(j.first));
        if (all) {
          const bool in = j.second.compare(category, Qt::CaseInsensitive) == 0;
          flex_->setItem(r, 1, new QTableWidgetItem(j.second));
          flex_->setItem(r, 2, new QTableWidgetItem(QString()));
          FlexEdit::SetCellPicture(flex_, r, 2, in ? 104 : 103);
          // Rows are appended in step with members_, so row r and members_[r] are the same job.
          // toggleCurrent relies on that, and sorting the grid would break it. For category A, a
          // job in B gets original and current false and picture 103.
          members_.append({j.first, in, in});
        }
      }
    }
  } catch (const SQLDMO::Error &e) {
    mainMod::ShowInfo(this, JobMod::ErrorLine(e.Number(), e.Description()));
  }
  flex_->resizeColumnsToContents();
  if (flex_->rowCount() > 0)
    flex_->setCurrentCell(0, 0);
  filling_ = false;
}

bool fAddCat::eventFilter(QObject *obj, QEvent *event) {
  if (obj == flex_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key == Qt::Key_Space || key == Qt::Key_F2) {
      toggleCurrent();
      return true;
    }
  }
  return QDialog::eventFilter(obj, event);
}

void fAddCat::toggleCurrent() {
  const int r = flex_->currentRow();
  if (r < 0 || !chkAll_->isChecked() || flex_->columnCount() < 3 || r >= members_.size())
    return;
  Member &m = members_[r];
  // The default category keeps the jobs it had: a job leaves it only by
  // joining another category.
  if (isDefault_ && m.original && m.current)
    return;
  // A job ticked into the default category but not yet saved has original false, so it passes the
  // test above and may still be unticked.
  m.current = !m.current;
  FlexEdit::SetCellPicture(flex_, r, 2, m.current ? 104 : 103);
  cmdOk_->setEnabled(true);
}

void fAddCat::save() {
  const QString name = txtName_->text().trimmed();
  if (name.isEmpty())
    return;
  QStringList failures;
  {
    mainMod::WaitCursor wait;
    auto &agent = mainMod::gSQLServer->JobServer();
    if (category_.isEmpty()) {
      try {
        agent.JobCategories().Add(std::make_shared<SQLDMO::Category>(nullptr, QVariantMap{{QStringLiteral("Name"), name},
                                                                                          {QStringLiteral("name"), name}}));
      } catch (const SQLDMO::Error &e) {
        mainMod::NormalCursor();
        mainMod::ShowInfo(this, JobMod::ErrorLine(e.Number(), e.Description()));
        return;
      }
    } else {
      QString fallback;
      try {
        auto &cats = agent.JobCategories();
        cats.Refresh(true);
        for (int i = 1; i <= cats.Count(); ++i)
          if (cats.Item(i)->ID() == 0 && fallback.isEmpty())
            fallback = cats.Item(i)->Name();
      } catch (const SQLDMO::Error &) {
      }
      // An error above is swallowed and can end here as an empty fallback. Nothing is moved then,
      // even if jobs were only ticked and none unticked.
      if (fallback.isEmpty()) {
        mainMod::NormalCursor();
        mainMod::ShowInfo(this, JobMod::ErrorLine(2607, GetText(2607)));
        return;
      }
      for (Member &m : members_) {
        if (m.original == m.current)
          continue;
        try {
          agent.Jobs().Refresh(true);
          agent.Jobs().Item(m.job)->SetCategory(m.current ? category_ : fallback);
          // Marks this job as done, so pressing OK again after a partial failure retries just the
          // failed ones.
          m.original = m.current;
        } catch (const SQLDMO::Error &e) {
          failures << e.Description();
        }
      }
    }
  }
  if (!failures.isEmpty()) {
    mainMod::ShowInfo(this, GetText(1986) + QLatin1Char('\n') + failures.join(QLatin1Char('\n')));
    return;
  }
  changed_ = true;
  // Reads the stored state back. After an add this gives category_ the new name, so the window
  // goes on as the editor of an existing category.
  LoadCategory(name);
}

} // namespace agent
