#include "fLista.h"

#include "FlexEdit.h"
#include "SQLServer.h"
#include "Twips.h"
#include "WindowHost.h"
#include "bObjDmo2.h"
#include "fResult.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModServer.h"
#include "mainModUtil.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kMarkerWidth = 300; // twips
constexpr int kDesignWidth = 5400, kDesignHeight = 4200;

fLista::DependenciesHook &dependenciesHook() {
  static fLista::DependenciesHook hook;
  return hook;
}
fLista::OwnerChangeHook &ownerChangeHook() {
  static fLista::OwnerChangeHook hook;
  return hook;
}

bool readsAsNumber(const QString &text) {
  bool ok = false;
  text.trimmed().toDouble(&ok);
  return ok;
}

int typePicture(qint32 type) {
  switch (type) {
  case 2:
  case 8: return FlexEdit::PicTable;
  case 4: return FlexEdit::PicView;
  case 16: return FlexEdit::PicProcedure;
  case 1: return FlexEdit::PicUserType;
  case 64: return FlexEdit::PicDefault;
  case 128: return FlexEdit::PicRule;
  case 256: return FlexEdit::PicTrigger;
  default: return 0;
  }
}

// Data types, defaults, rules and triggers keep their owner here.
bool greyed(qint32 type) { return type == 1 || type == 64 || type == 128 || type == 256; }

QTableWidgetItem *cell(QTableWidget *grid, int row, int column) {
  QTableWidgetItem *item = grid->item(row, column);
  if (!item) {
    item = new QTableWidgetItem;
    grid->setItem(row, column, item);
  }
  return item;
}

} // namespace

void fLista::SetDependenciesHook(DependenciesHook hook) { dependenciesHook() = std::move(hook); }
void fLista::SetOwnerChangeHook(OwnerChangeHook hook) { ownerChangeHook() = std::move(hook); }

int fLista::ChooseAvailableServer(QWidget *owner, const QStringList &names) {
  fLista list(owner);
  QVariantList items;
  for (const QString &name : names)
    items << name;
  list.Stuff_Exec(AvailableServers, QString(), items);
  list.exec();
  return list.Confirm() ? list.RowSelected() : -1;
}

fLista::fLista(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fLista"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  grid_ = new QTableWidget(this);
  grid_->setObjectName(QStringLiteral("Flex"));
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  grid_->verticalHeader()->hide();
  grid_->horizontalHeader()->setHighlightSections(false);
  grid_->horizontalHeader()->setMinimumSectionSize(1); // the marker column is narrow
  grid_->setWordWrap(false);
  grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 6);
  grid_->setItemDelegate(new FlexEdit::PictureDelegate(grid_));
  grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  grid_->installEventFilter(this);
  grid_->viewport()->installEventFilter(this);

  for (int i = 0; i < 3; ++i) {
    cmd_[i] = new QPushButton(this);
    cmd_[i]->setObjectName(QStringLiteral("cmd(%1)").arg(i));
    cmd_[i]->setAutoDefault(false);
  }
  cmd_[0]->setDefault(true); // Enter and Esc both cancel
  cmd_[1]->setText(QStringLiteral("Ok"));
  cmd_[2]->hide();
  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cmd_[0]);
  buttons->addWidget(cmd_[2]);
  buttons->addWidget(cmd_[1]);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(grid_, 1);
  layout->addLayout(buttons);
  setMinimumSize(Twips::ToPixels(kDesignWidth), Twips::ToPixels(kDesignHeight));
  resize(minimumSize());

  connect(cmd_[0], &QPushButton::clicked, this, &fLista::reject);
  connect(cmd_[1], &QPushButton::clicked, this, &fLista::okClicked);
  connect(cmd_[2], &QPushButton::clicked, this, &fLista::cmd2Clicked);
  connect(grid_, &QTableWidget::currentCellChanged, this, [this] { placeMarker(); });
  // The vertical scroll bar comes and goes with the rows: the last column
  // follows, so no sideways scroll bar shows for nothing.
  connect(grid_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
    // After the view has shown or hidden the bar for the new range.
    QTimer::singleShot(0, this, [this] {
      if (grid_->columnCount() > 1)
        fitColumns();
    });
  });
  connect(grid_, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
    if (mode_ == OwnedObjects && column == 1)
      toggleTick(row);
    else if (mode_ == AvailableServers && column == 1)
      okClicked();
  });
  connect(grid_, &QTableWidget::itemSelectionChanged, this, [this] {
    if (mode_ >= Tables && mode_ <= UserDefinedDatatypes)
      cmd_[2]->setEnabled(dependenciesHook() && grid_->selectionModel()->selectedRows().size() == 1);
  });
  mainMod::CenterForm(this);
}

QString fLista::t(int id) const { return mainMod::GetText(id); }

void fLista::Stuff_Exec(qint32 iVal, const QString &sDb, QVariantList &vntObjects) {
  if (iVal == Triggers || iVal == OwnerChoice || iVal < Databases || iVal > TableChoice)
    return;
  mode_ = iVal;
  context_ = sDb;
  loadFailed_ = false;
  cmd_[1]->show();
  cmd_[2]->hide();
  const QString drop = t(580);
  QList<Column> columns;
  QList<QStringList> rows;
  auto server = host::current()->server();
  auto database = [&]() -> std::shared_ptr<SQLDMO::Database> {
    try {
      return server ? server->Databases().Item(sDb) : nullptr;
    } catch (const SQLDMO::Error &) {
      return nullptr;
    }
  };
  auto plain = [&](int headerId, int width) {
    columns = {{t(headerId), width}};
    for (const QVariant &v : vntObjects)
      rows.append({v.toString()});
  };

  switch (mode_) {
  case Databases:
  case DatabasesToDetach:
    setWindowTitle(t(mode_ == Databases ? 580 : 581));
    helpTopic_ = mode_ == Databases ? 152 : 151;
    columns = {{t(752), 2100}, {QStringLiteral("SysObjects"), 1100}};
    for (QVariant &v : vntObjects) {
      const QString name = v.toString();
      // A numeric name would be read as a number in the statements that follow.
      if (readsAsNumber(name))
        v = QStringLiteral("[") + name + QLatin1Char(']');
      QString system;
      try {
        if (server && server->Databases().Item(name)->SystemObject())
          system = QStringLiteral("SysObject");
      } catch (const SQLDMO::Error &) {
      }
      rows.append({name, system});
    }
    break;
  case DatabaseRoles: {
    setWindowTitle(drop + QLatin1Char(' ') + t(518));
    helpTopic_ = 291;
    columns = {{t(1975), 2100}, {QStringLiteral("FixedRole"), 1100}};
    auto db = database();
    for (const QVariant &v : vntObjects) {
      QString fixed;
      try {
        if (db && db->DatabaseRoles().Item(v.toString())->IsFixedRole())
          fixed = QStringLiteral("FixedRole");
      } catch (const SQLDMO::Error &) {
      }
      rows.append({v.toString(), fixed});
    }
    break;
  }
  case Tables:
  case StoredProcedures:
  case Views:
  case UserDefinedDatatypes: {
    const int kindText = mode_ == Tables ? 618 : mode_ == StoredProcedures ? 512 : mode_ == Views ? 619 : 519;
    setWindowTitle(drop + QLatin1Char(' ') + t(kindText));
    helpTopic_ = 1012;
    cmd_[2]->setText(t(599));
    cmd_[2]->show();
    cmd_[2]->setEnabled(false);
    if (mode_ == UserDefinedDatatypes)
      columns = {{t(519), 2100}, {t(515), 400}};
    else
      columns = {{t(kindText), 2100}, {t(515), 400}, {QStringLiteral("SysObjects"), 1100}};
    for (const QVariant &v : vntObjects) {
      const QString item = v.toString();
      QStringList row(columns.size());
      if (mode_ == Tables)
        row[0] = item;
      try {
        SQLDMO::SQLServer *s = server.get();
        if (mode_ == Tables) {
          if (auto o = bObjDmo2::GetTable(s, sDb, item))
            row = {o->Name(), o->Owner(), o->SystemObject() ? QStringLiteral("SysObject") : QString()};
        } else if (mode_ == StoredProcedures) {
          if (auto o = bObjDmo2::GetStoredProcedure(s, sDb, item))
            row = {o->Name(), o->Owner(), o->SystemObject() ? QStringLiteral("SysObject") : QString()};
        } else if (mode_ == Views) {
          if (auto o = bObjDmo2::GetView(s, sDb, item))
            row = {o->Name(), o->Owner(), o->SystemObject() ? QStringLiteral("SysObject") : QString()};
        } else if (auto o = bObjDmo2::GetUserDatatype(s, sDb, item)) {
          row = {o->Name(), o->Owner()};
        }
      } catch (const SQLDMO::Error &) {
      }
      rows.append(row);
    }
    break;
  }
  case Users:
  case Logins:
  case Defaults:
  case Rules:
  case Alerts:
  case Operators:
  case Jobs: {
    struct Texts {
      qint32 mode;
      int caption, header, width;
    };
    static const Texts texts[] = {{Users, 61, 513, 2100},     {Logins, 1954, 1954, 2100}, {Defaults, 517, 517, 2100},
                                  {Rules, 279, 279, 2100},    {Alerts, 1709, 1757, 500},  {Operators, 1719, 2199, 500},
                                  {Jobs, 1729, 2604, 500}};
    for (const Texts &x : texts)
      if (x.mode == mode_) {
        setWindowTitle(drop + QLatin1Char(' ') + t(x.caption));
        plain(x.header, x.width);
      }
    helpTopic_ = mode_ == Users ? 301 : mode_ == Logins ? 681 : 1012;
    break;
  }
  case Processes:
    setWindowTitle(t(582));
    columns = {{QStringLiteral("Spid"), 2100}};
    if (!vntObjects.isEmpty())
      rows.append({vntObjects.first().toString()});
    break;
  case OwnedObjects:
    helpTopic_ = 304;
    subject_ = vntObjects.isEmpty() ? QString() : vntObjects.first().toString();
    setWindowTitle(mainMod::ReplaceTokens(t(1500), {QStringLiteral("1%")}, {subject_}));
    cmd_[1]->hide();
    cmd_[2]->setText(t(1501));
    cmd_[2]->show();
    columns = {{QString(), 500}, {t(170), 500}, {t(514), 400}};
    if (!loadOwnedObjects()) {
      loadFailed_ = true;
      cmd_[2]->setEnabled(false);
      return;
    }
    for (const Owned &o : owned_)
      rows.append({QString(), QString(), o.name});
    break;
  case AvailableServers:
    helpTopic_ = 10;
    setWindowTitle(mainMod::ReplaceTokens(mainMod::GetText(576, language_), {QStringLiteral("1%")}, {sDb}));
    cmd_[0]->setText(mainMod::GetText(1, language_));
    cmd_[1]->setText(mainMod::GetText(80, language_));
    plain(200, 500);
    break;
  case TableChoice:
    helpTopic_ = 205;
    setWindowTitle(t(1160));
    plain(618, 2100);
    break;
  default:
    break;
  }
  if (mode_ != AvailableServers)
    cmd_[0]->setText(t(1));
  mainMod::FitCaption(this);
  fillGrid(columns, rows);

  if (mode_ == OwnedObjects) {
    for (int r = 0; r < owned_.size(); ++r) {
      FlexEdit::SetCellPicture(grid_, r, 1, owned_[r].ticked ? FlexEdit::PicCheckTicked : FlexEdit::PicCheckEmpty);
      if (const int pic = typePicture(owned_[r].type))
        FlexEdit::SetCellPicture(grid_, r, 2, pic);
      if (greyed(owned_[r].type))
        for (int c = 0; c < grid_->columnCount(); ++c)
          FlexEdit::SetCellLocked(grid_, r, c, true);
    }
    cmd_[2]->setEnabled(ownerChangeHook() && grid_->rowCount() > 0);
  }
  if (mode_ == TableChoice) {
    for (int r = 0; r < grid_->rowCount(); ++r)
      if (grid_->item(r, 1) && grid_->item(r, 1)->text() == sDb) {
        grid_->setCurrentCell(r, 1);
        grid_->scrollToItem(grid_->item(r, 1), QAbstractItemView::PositionAtTop);
        break;
      }
  }
}

bool fLista::loadOwnedObjects() {
  owned_.clear();
  try {
    auto server = host::current()->server();
    if (!server)
      return false;
    auto db = server->Databases().Item(context_);
    // Read anew: a user dropped meanwhile must show as a failure, not as a
    // user without objects.
    db->Users().Refresh();
    const QList<SQLDMO::DBObject> list = db->Users().Item(subject_)->ListOwnedObjects(509, 1);
    QString dboLogin;
    for (const SQLDMO::DBObject &o : list) {
      QString owner = o.Owner;
      if (owner.compare(QLatin1String("dbo"), Qt::CaseInsensitive) == 0) {
        if (dboLogin.isEmpty())
          dboLogin = mainMod::GetDboLogin(db.get());
        owner = dboLogin;
      }
      owned_.append({o.Name, owner, o.Type, false});
    }
  } catch (const SQLDMO::Error &) {
    return false;
  }
  return true;
}

void fLista::fillGrid(const QList<Column> &columns, const QList<QStringList> &rows) {
  filling_ = true;
  layout()->activate(); // widths follow the grid's size before the first show
  grid_->setUpdatesEnabled(false);
  grid_->clear();
  grid_->setRowCount(0);
  grid_->setColumnCount(int(columns.size()) + 1);
  QStringList headers{QString()};
  for (const Column &c : columns)
    headers << c.header;
  grid_->setHorizontalHeaderLabels(headers);
  grid_->setColumnWidth(0, Twips::ToPixels(kMarkerWidth));
  for (int c = 0; c < columns.size(); ++c)
    grid_->setColumnWidth(c + 1, Twips::ToPixels(columns[c].widthTwips));
  grid_->setRowCount(int(rows.size()));
  for (int r = 0; r < rows.size(); ++r) {
    cell(grid_, r, 0)->setData(FlexEdit::RowDataRole, 0);
    for (int c = 0; c < rows[r].size() && c < columns.size(); ++c)
      cell(grid_, r, c + 1)->setText(rows[r][c]);
    if (mode_ == AvailableServers)
      cell(grid_, r, int(columns.size()))->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  }
  finishFill();
}

void fLista::finishFill() {
  // An empty list shows only its header, greyed.
  const QColor empty = grid_->rowCount() == 0 ? FlexEdit::InactiveBorderColor() : QColor();
  for (int c = 0; c < grid_->columnCount(); ++c)
    if (QTableWidgetItem *h = grid_->horizontalHeaderItem(c))
      h->setData(Qt::BackgroundRole, empty.isValid() ? QVariant(empty) : QVariant());
  grid_->setUpdatesEnabled(true);
  fitColumns();
  marked_ = -1;
  if (grid_->rowCount() > 0) {
    grid_->scrollToTop();
    grid_->setCurrentCell(0, 1);
  }
  filling_ = false;
  placeMarker();
}

void fLista::fitColumns() {
  // The listed columns are at least as wide as their header and texts, so
  // that no owner or name shows cut; the last one takes the free width.
  const int last = grid_->columnCount() - 1;
  const QAbstractItemView *view = grid_;
  for (int c = 1; c < last; ++c)
    grid_->setColumnWidth(c, std::max({grid_->columnWidth(c), view->sizeHintForColumn(c),
                                        grid_->horizontalHeader()->sectionSizeHint(c)}));
  if (last < 1)
    return;
  const int minimum = mode_ == OwnerChoice ? Twips::FromPixels(grid_->viewport()->width() / 2) : 300;
  FlexEdit::FitColumn(grid_, last, std::max(minimum, Twips::FromPixels(view->sizeHintForColumn(last))));
}

void fLista::resizeEvent(QResizeEvent *event) {
  QDialog::resizeEvent(event);
  if (grid_->columnCount() > 1)
    fitColumns();
}

bool fLista::markerMode() const {
  return mode_ == OwnedObjects || mode_ == AvailableServers || mode_ == OwnerChoice || mode_ == TableChoice;
}

void fLista::placeMarker() {
  if (filling_ || moving_ || !markerMode() || grid_->rowCount() == 0)
    return;
  moving_ = true;
  const int row = grid_->currentRow();
  if (row != marked_ && row >= 0) {
    const int old = std::min(marked_, grid_->rowCount() - 1);
    if (old >= 0) {
      FlexEdit::SetCellPicture(grid_, old, 0, 0);
      cell(grid_, old, 0)->setData(FlexEdit::RowDataRole, 0);
    }
    FlexEdit::SetCellPicture(grid_, row, 0, FlexEdit::PicRowMarker);
    cell(grid_, row, 0)->setData(FlexEdit::RowDataRole, 1);
    marked_ = row;
  }
  moving_ = false;
}

bool fLista::Ticked(int row) const { return row >= 0 && row < owned_.size() && owned_[row].ticked; }

void fLista::toggleTick(int row) {
  if (mode_ != OwnedObjects || row < 0 || row >= owned_.size() || row >= grid_->rowCount() || greyed(owned_[row].type))
    return;
  owned_[row].ticked = !owned_[row].ticked;
  FlexEdit::SetCellPicture(grid_, row, 1, owned_[row].ticked ? FlexEdit::PicCheckTicked : FlexEdit::PicCheckEmpty);
}

bool fLista::eventFilter(QObject *watched, QEvent *event) {
  if (watched == grid_ && event->type() == QEvent::KeyPress && mode_ == OwnedObjects) {
    auto *key = static_cast<QKeyEvent *>(event);
    if ((key->key() == Qt::Key_F2 || key->key() == Qt::Key_Space) && grid_->currentColumn() == 1) {
      toggleTick(grid_->currentRow());
      return true; // the space is not passed on
    }
  }
  return QDialog::eventFilter(watched, event);
}

void fLista::LoadPossibleOwnerList(const QString &sDbName, const QString &sCurrent, const QString &sObjectName,
                                  qint16 io_Type) {
  mode_ = OwnerChoice;
  context_ = sDbName;
  subject_ = sCurrent;
  helpTopic_ = 1018;
  setWindowTitle(mainMod::ReplaceTokens(t(257), {QStringLiteral("1%"), QStringLiteral("2%")}, {t(io_Type), sObjectName}));
  cmd_[0]->setText(t(1));
  cmd_[1]->setText(t(80));
  cmd_[1]->show();
  cmd_[2]->hide();
  mainMod::FitCaption(this);

  struct Candidate {
    bool user;
    QString name;
  };
  QList<Candidate> candidates;
  try {
    auto server = host::current()->server();
    if (server) {
      auto db = server->Databases().Item(sDbName);
      for (const auto &role : db->DatabaseRoles())
        if (role->Name().compare(QLatin1String("public"), Qt::CaseInsensitive) != 0)
          candidates.append({false, role->Name()});
      for (const auto &user : db->Users()) {
        const QString name = user->Name();
        if (std::none_of(candidates.cbegin(), candidates.cend(), [&](const Candidate &c) { return c.name == name; }))
          candidates.append({true, name});
      }
    }
  } catch (const SQLDMO::Error &) {
  }
  QList<QStringList> rows;
  for (const Candidate &c : candidates)
    rows.append({QString(), c.name});
  layout()->activate();
  fillGrid({{t(170), 600}, {t(200), Twips::FromPixels(grid_->viewport()->width() / 2)}}, rows);
  filling_ = true;
  for (int r = 0; r < candidates.size(); ++r) {
    FlexEdit::SetCellPicture(grid_, r, 1, candidates[r].user ? FlexEdit::PicUser : FlexEdit::PicRole);
    QTableWidgetItem *name = cell(grid_, r, 2);
    name->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    if (candidates[r].name.compare(sCurrent, Qt::CaseInsensitive) == 0) {
      QFont bold = name->font();
      bold.setBold(true);
      name->setFont(bold);
    }
  }
  for (int r = 0; r < candidates.size(); ++r)
    if (candidates[r].name == sCurrent) {
      grid_->setCurrentCell(r, 1);
      grid_->scrollToItem(grid_->item(r, 2), QAbstractItemView::PositionAtTop);
      break;
    }
  filling_ = false;
  placeMarker();
}

qint16 fLista::RowSelected() const { return qint16(grid_->currentRow()); }

QString fLista::lastColumnText() const {
  const QTableWidgetItem *item = grid_->item(grid_->currentRow(), grid_->columnCount() - 1);
  return item ? item->text() : QString();
}

void fLista::okClicked() {
  if (!cmd_[1]->isEnabled() || !cmd_[1]->isVisible())
    return;
  confirm_ = true;
  accept();
}

void fLista::reject() {
  if (!cmd_[0]->isEnabled())
    return;
  confirm_ = false;
  QDialog::reject();
}

void fLista::cmd2Clicked() {
  if (!cmd_[2]->isEnabled())
    return;
  if (mode_ == OwnedObjects) {
    changeOwners();
    return;
  }
  const QList<QModelIndex> selected = grid_->selectionModel()->selectedRows();
  const int row = grid_->currentRow();
  if (!dependenciesHook() || selected.size() != 1 || selected.first().row() != row)
    return;
  const QString name = grid_->item(row, 1) ? grid_->item(row, 1)->text() : QString();
  const QString owner = grid_->item(row, 2) ? grid_->item(row, 2)->text() : QString();
  dependenciesHook()(context_, owner + QLatin1Char('.') + name, mode_);
}

void fLista::changeOwners() {
  if (grid_->rowCount() == 0 || !ownerChangeHook())
    return;
  QList<QVariantList> objects;
  QString currentOwner;
  for (const Owned &o : owned_)
    if (o.ticked) {
      objects.append({subject_ + QLatin1Char('.') + o.name, subject_, o.type});
      currentOwner = o.owner;
    }
  if (objects.isEmpty())
    return;
  cmd_[0]->setEnabled(false);
  cmd_[2]->setEnabled(false);
  {
    fResult warning(this);
    warning.Action(fResult::TextView);
    warning.WWrapVisible(false);
    warning.setWindowTitle(windowTitle());
    warning.setHelpContextID(helpTopic_);
    warning.SetText(t(1515).replace(QLatin1Char('|'), QLatin1Char('\n')));
    warning.exec();
  }
  repaint();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  ownerChangeHook()(this, context_, objects, currentOwner);
  QVariantList again{subject_};
  Stuff_Exec(OwnedObjects, context_, again);
  cmd_[0]->setEnabled(true);
  QApplication::restoreOverrideCursor();
  if (loadFailed_) {
    // The user's objects can no longer be read: the explorer reconnects.
    host::current()->setReattachNeeded(true);
    reject();
  }
}
