// The rule and default editor.

#include "fBindMgr.h"

#include "TypeCommands.h"
#include "fBind.h"

#include "SqlQuote.h"
#include "Twips.h"
#include "WindowHost.h"
#include "bObjDmo.h"
#include "bObjDmo2.h"
#include "fLista.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

using mainMod::GetText;
using mainMod::gSQLServer;

// Creates one rule or default, or shows an existing one read-only, and opens the binding window
// for it. stuff() sets the kind and the object first; when the object can be read, lockExisting()
// shuts the boxes and sets exists_. For a new object edited() turns Save on, and save() sends the
// CREATE statement, reads the object back and ends in the same locked state. Binding needs that
// state, because it works on the stored object. When the window goes, announce() tells the host to
// read the folder again.
fBindMgr::fBindMgr(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fBindMgr"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  auto *lay = new QGridLayout(this);
  grid_ = lay;
  tOwner_ = new QLineEdit(this);
  tOwner_->setObjectName(QStringLiteral("tOwner"));
  tOwner_->setReadOnly(true);
  tOwner_->setFrame(false);
  tOwner_->setEnabled(false);
  cmdOwner_ = new QToolButton(this);
  cmdOwner_->setObjectName(QStringLiteral("cmdOwner"));
  cmdOwner_->setText(QStringLiteral("..."));
  cmdOwner_->setToolTip(GetText(256));
  lay->addWidget(tOwner_, 0, 0, 1, 2);
  lay->addWidget(cmdOwner_, 0, 2);

  auto *lblName = new QLabel(GetText(200), this);
  tName_ = new QLineEdit(this);
  tName_->setObjectName(QStringLiteral("tDati(0)"));
  tName_->setMaxLength(128);
  tName_->installEventFilter(this);
  lay->addWidget(lblName, 1, 0);
  lay->addWidget(tName_, 1, 1, 1, 2);

  lblValue_ = new QLabel(this);
  lblValue_->setObjectName(QStringLiteral("lblValue"));
  tValue_ = new QLineEdit(this);
  tValue_->setObjectName(QStringLiteral("tDati(1)"));
  tCondition_ = new QPlainTextEdit(this);
  tCondition_->setObjectName(QStringLiteral("tDati(2)"));
  tCondition_->setTabChangesFocus(true);
  tCondition_->installEventFilter(this);
  lay->addWidget(lblValue_, 2, 0, Qt::AlignTop);
  // The value box and the condition box share one grid cell; stuff() shows one and hides the
  // other.
  lay->addWidget(tValue_, 2, 1, 1, 2, Qt::AlignTop);
  lay->addWidget(tCondition_, 2, 1, 1, 2);
  lay->setRowStretch(2, 1);
  lay->setColumnStretch(1, 1);

  auto *buttons = new QHBoxLayout;
  const int texts[4] = {997, 29, 542, 543};
  for (int i = 0; i < 4; ++i) {
    cmd_[i] = new QPushButton(GetText(texts[i]), this);
    cmd_[i]->setObjectName(QStringLiteral("cmd(%1)").arg(i));
    cmd_[i]->setAutoDefault(false);
  }
  // Enter in a line box presses the default button, so it saves once edited() has enabled it.
  // autoDefault is off on all four, or a focused button would take over that role.
  cmd_[1]->setDefault(true);
  cmd_[1]->setEnabled(false);
  buttons->addWidget(cmd_[2]);
  buttons->addWidget(cmd_[3]);
  buttons->addStretch(1);
  buttons->addWidget(cmd_[1]);
  buttons->addWidget(cmd_[0]);
  lay->addLayout(buttons, 3, 0, 1, 3);

  connect(cmd_[0], &QPushButton::clicked, this, &QDialog::close);
  connect(cmd_[1], &QPushButton::clicked, this, [this] {
    if (cmd_[1]->isEnabled())
      save();
  });
  connect(cmd_[2], &QPushButton::clicked, this, [this] { bind(true); });
  connect(cmd_[3], &QPushButton::clicked, this, [this] { bind(false); });
  connect(cmdOwner_, &QToolButton::clicked, this, &fBindMgr::chooseOwner);
  connect(tName_, &QLineEdit::textChanged, this, &fBindMgr::edited);
  connect(tValue_, &QLineEdit::textChanged, this, &fBindMgr::edited);
  connect(tCondition_, &QPlainTextEdit::textChanged, this, &fBindMgr::edited);

  resize(Twips::ToPixels(6600), Twips::ToPixels(4200));
  mainMod::CenterForm(this);
}

// The casts give the branches of the conditional one common type; an index other than 0 or 1
// yields the condition box.
QWidget *fBindMgr::tDati(int i) const {
  return i == 0 ? static_cast<QWidget *>(tName_) : i == 1 ? static_cast<QWidget *>(tValue_) : tCondition_;
}

// edited() and save() read the text through here, so neither has to know which of the two boxes is
// in use.
QString fBindMgr::valueText() const { return isDefault_ ? tValue_->text() : tCondition_->toPlainText(); }

// An empty name means a new object. A name that cannot be read leaves exists_ false, and the boxes
// are then not locked.
void fBindMgr::stuff(const QString &db, const QString &name, bool isDefault) {
  mainMod::WaitCursor wait;
  db_ = db;
  isDefault_ = isDefault;
  owner_.clear();
  name_.clear();
  if (!name.isEmpty())
    bObjDmo2::SplitOwnerName(name, owner_, name_);
  const QString shown = name_.isEmpty() ? GetText(isDefault ? 540 : 538) : name_;
  setWindowTitle(mainMod::ReplaceTokens(GetText(isDefault ? 541 : 539), {QStringLiteral("1%")}, {shown}));
  setProperty("HelpContextID", isDefault ? 310 : 311);
  lblValue_->setText(GetText(isDefault ? 58 : 23));
  tValue_->setVisible(isDefault);
  tCondition_->setVisible(!isDefault);
  cmd_[2]->setEnabled(!name_.isEmpty());
  cmd_[3]->setEnabled(!name_.isEmpty());
  exists_ = false;
  if (!name_.isEmpty() && gSQLServer) {
    try {
      const QString full = owner_ + QLatin1Char('.') + name_;
      QString text, shownName, shownOwner;
      bool found = false;
      if (isDefault) {
        if (auto d = bObjDmo2::GetDefault(gSQLServer.get(), db_, full)) {
          found = true;
          text = d->Text();
          shownName = d->Name();
          shownOwner = d->Owner();
        }
      } else if (auto r = bObjDmo2::GetRule(gSQLServer.get(), db_, full)) {
        found = true;
        text = r->Text();
        shownName = r->Name();
        shownOwner = r->Owner();
      }
      // The server's own spelling of name and owner replaces what the caller passed, before
      // lockExisting() puts name_ in the name box.
      if (found) {
        name_ = shownName;
        owner_ = shownOwner;
        lockExisting(text);
      }
    } catch (const SQLDMO::Error &e) {
      schema::ShowTypeError(this, e.Number(), e.Description());
    }
  }
  // Without an owner the database user of the login is taken, and dbo when that lookup fails or
  // gives nothing.
  if (owner_.isEmpty() && gSQLServer) {
    try {
      owner_ = bObjDmo::UserNameOfLogin(gSQLServer->TrueLogin(), db_);
    } catch (const SQLDMO::Error &) {
    }
    if (owner_.isEmpty())
      owner_ = QStringLiteral("dbo");
  }
  showOwner();
  cmdOwner_->setVisible(name.isEmpty());
  // A default's one-line value leaves no room to fill below it.
  grid_->setRowStretch(2, isDefault ? 0 : 1);
  // The layout is brought up to date first, so that minimumSizeHint() reckons with the box just
  // hidden and the new row stretch.
  grid_->activate();
  resize(width(), isDefault ? minimumSizeHint().height() : Twips::ToPixels(4200));
  mainMod::FitCaption(this);
}

// Ends both paths, a loaded object and a saved one. suspend_ keeps edited() quiet while the boxes
// are filled; from then on exists_ does that. Nothing here or in stuff() makes the boxes writable
// again.
void fBindMgr::lockExisting(const QString &text) {
  suspend_ = true;
  tName_->setText(name_);
  tName_->setReadOnly(true);
  tValue_->setText(isDefault_ ? text : QString());
  tCondition_->setPlainText(isDefault_ ? QString() : text);
  tValue_->setReadOnly(true);
  tCondition_->setReadOnly(true);
  suspend_ = false;
  exists_ = true;
  cmd_[1]->setEnabled(false);
  cmd_[2]->setEnabled(true);
  cmd_[3]->setEnabled(true);
  cmdOwner_->hide();
}

void fBindMgr::showOwner() {
  tOwner_->setText(mainMod::ReplaceTokens(GetText(258), {QStringLiteral("1%")}, {owner_}));
  tOwner_->setToolTip(owner_);
}

// The texts are tested untrimmed, so a value of three blanks turns Save on; save() trims it to
// nothing and returns without sending a statement.
void fBindMgr::edited() {
  if (suspend_ || exists_)
    return;
  cmd_[1]->setEnabled(!tName_->text().isEmpty() && !valueText().isEmpty());
}

bool fBindMgr::eventFilter(QObject *obj, QEvent *event) {
  if (obj == tName_ && event->type() == QEvent::KeyPress && !tName_->isReadOnly()) {
    auto *ke = static_cast<QKeyEvent *>(event);
    // A blank is allowed around the name (it is trimmed), never inside it: refuse it
    // only where text already stands on both sides.
    const QString t = ke->text();
    // The exception for a blank holds while the box is empty or has blanks alone; after that a
    // blank is judged like other characters. Pasted text does not come through here, so save()
    // checks the whole name again.
    if (t.size() == 1 && schema::TypeNameCharRefused(t.at(0)) && !(t.at(0) == u' ' && tName_->text().trimmed().isEmpty())) {
      mainMod::Beep();
      return true;
    }
  }
  if (obj == tCondition_ && event->type() == QEvent::KeyPress) {
    // Enter in the condition saves, as in the one-line value box.
    auto *ke = static_cast<QKeyEvent *>(event);
    // The key is consumed even while Save is off, so a plain Return adds no line break. With Shift
    // held it goes on to the text box.
    if ((ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) && ke->modifiers() == Qt::NoModifier) {
      if (cmd_[1]->isEnabled())
        save();
      return true;
    }
  }
  return QDialog::eventFilter(obj, event);
}

// The choice is kept in owner_ and reaches the server with the CREATE statement, so it can be
// changed until the object is saved.
void fBindMgr::chooseOwner() {
  if (exists_)
    return;
  fLista list(this);
  {
    // The wait cursor covers the loading alone; its block ends before the list is shown.
    mainMod::WaitCursor wait;
    list.LoadPossibleOwnerList(db_, owner_, tName_->text().trimmed(), isDefault_ ? 517 : 279);
  }
  list.exec();
  if (list.Confirm() && !list.ModifiedOwner().isEmpty()) {
    owner_ = list.ModifiedOwner();
    showOwner();
  }
}

// The order matters: the name is checked, the object created, its collection refreshed, the object
// read back, and then the window locked. An error on the way is shown and leaves the boxes open
// for another try.
void fBindMgr::save() {
  const QString name = tName_->text().trimmed();
  const QString text = valueText().trimmed();
  if (const QString problem = schema::TypeNameProblem(name); !problem.isEmpty()) {
    schema::ShowTypeError(this, 15004, problem);
    return;
  }
  if (text.isEmpty() || !gSQLServer)
    return;
  try {
    mainMod::WaitCursor wait;
    auto db = gSQLServer->Databases().Item(db_);
    // The user's own condition or value follows AS.
    const tds::Sql sql = (isDefault_ ? "CREATE DEFAULT "_sql : "CREATE RULE "_sql) + tds::quoteOwnerName(owner_, name) +
                         " AS "_sql + tds::Sql::fromUserBatch(text);
    db->ExecuteImmediate(sql);
    if (isDefault_)
      db->Defaults().Refresh(true);
    else
      db->Rules().Refresh(true);
    const QString full = owner_ + QLatin1Char('.') + name;
    QString stored;
    bool found = false;
    if (isDefault_) {
      if (auto d = bObjDmo2::GetDefault(gSQLServer.get(), db_, full)) {
        found = true;
        name_ = d->Name();
        owner_ = d->Owner();
        stored = d->Text();
      }
    } else if (auto r = bObjDmo2::GetRule(gSQLServer.get(), db_, full)) {
      found = true;
      name_ = r->Name();
      owner_ = r->Owner();
      stored = r->Text();
    }
    // An object that cannot be found after its CREATE counts as a failure: the throw skips the
    // locking and leaves changed_ false.
    if (!found)
      throw SQLDMO::Error(-2147220991, GetText(982));
    lockExisting(stored);
    showOwner();
    changed_ = true;
    setWindowTitle(mainMod::ReplaceTokens(GetText(isDefault_ ? 541 : 539), {QStringLiteral("1%")}, {name_}));
  } catch (const SQLDMO::Error &e) {
    mainMod::NormalCursor();
    schema::ShowTypeError(this, e.Number(), e.Description());
  }
}

void fBindMgr::bind(bool toTypes) {
  // The buttons can be enabled for a name that was passed in but could not be read; exists_ is
  // what decides here.
  if (name_.isEmpty() || !exists_)
    return;
  fBind w(this);
  w.Stuff(db_, owner_ + QLatin1Char('.') + name_, toTypes, isDefault_);
  w.exec();
}

// The explorer's folder is read again once, however the window goes.
void fBindMgr::announce() {
  // One close can come here twice, because QDialog::closeEvent() calls reject(), which ends in
  // done(); announced_ stops the second call. changed_ is not asked, so an object that was just
  // looked at is announced too.
  if (announced_ || !exists_ || name_.isEmpty())
    return;
  announced_ = true;
  host::current()->objectsChanged(db_, isDefault_ ? host::Objects::Defaults : host::Objects::Rules, name_);
}

void fBindMgr::closeEvent(QCloseEvent *event) {
  announce();
  QDialog::closeEvent(event);
}

// Escape comes this way through reject() without a close event, so closeEvent() alone would miss
// it.
void fBindMgr::done(int r) {
  announce();
  QDialog::done(r);
}
