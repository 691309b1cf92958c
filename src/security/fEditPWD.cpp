#include "fEditPWD.h"

#include "Twips.h"
#include "fPwd.h"
#include "gServer.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using mainMod::GetText;
using mainMod::gSQLServer;

namespace {
const QString kDefaultLanguage = QStringLiteral("<Default>");
}

fEditPWD::fEditPWD(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fEditPWD"));
  auto *lay = new QVBoxLayout(this);
  auto *g = new QGridLayout;
  old_ = new QLineEdit(this);
  old_->setObjectName(QStringLiteral("txtOld"));
  new_ = new QLineEdit(this);
  new_->setObjectName(QStringLiteral("txtNew"));
  for (QLineEdit *e : {old_, new_}) {
    e->setEchoMode(QLineEdit::Password);
    e->setMaxLength(128);
    mainMod::InstallContextMenuBlock(e);
  }
  database_ = new QComboBox(this);
  database_->setObjectName(QStringLiteral("cboDatabase"));
  language_ = new QComboBox(this);
  language_->setObjectName(QStringLiteral("cboLanguage"));
  g->addWidget(new QLabel(GetText(317), this), 0, 0);
  g->addWidget(old_, 0, 1);
  g->addWidget(new QLabel(GetText(316), this), 1, 0);
  g->addWidget(new_, 1, 1);
  g->addWidget(new QLabel(GetText(211), this), 2, 0);
  g->addWidget(database_, 2, 1);
  g->addWidget(new QLabel(GetText(212), this), 3, 0);
  g->addWidget(language_, 3, 1);
  g->setColumnStretch(1, 1);
  lay->addLayout(g);
  auto *b = new QHBoxLayout;
  save_ = new QPushButton(GetText(29), this);
  save_->setObjectName(QStringLiteral("cmdSave"));
  save_->setDefault(true);
  save_->setEnabled(false);
  close_ = new QPushButton(GetText(997), this);
  close_->setObjectName(QStringLiteral("cmdClose"));
  b->addStretch(1);
  b->addWidget(save_);
  b->addWidget(close_);
  lay->addLayout(b);
  connect(close_, &QPushButton::clicked, this, [this] {
    if (!busy_)
      hide();
  });
  connect(save_, &QPushButton::clicked, this, &fEditPWD::Save);
  connect(new_, &QLineEdit::textEdited, this, [this] {
    if (loading_)
      return;
    save_->setEnabled(true);
    passwordChanged_ = true;
  });
  for (QComboBox *c : {database_, language_})
    connect(c, &QComboBox::activated, this, [this] {
      if (!loading_)
        save_->setEnabled(true);
    });
  setMinimumWidth(Twips::ToPixels(5200));
  mainMod::CenterForm(this);
}

void fEditPWD::SetLoginName(const QString &sVal) {
  loading_ = true;
  loginName_ = sVal;
  setWindowTitle(mainMod::ReplaceTokens(GetText(315), {QStringLiteral("1%")}, {sVal}));
  database_->clear();
  language_->clear();
  QString alias;
  try {
    gSQLServer->Databases().Refresh(true);
    for (const auto &d : gSQLServer->Databases())
      if (!d->Name().isEmpty())
        database_->addItem(d->Name());
    language_->addItem(kDefaultLanguage, -1);
    const auto languages = gSQLServer->Languages();
    for (const SQLDMO::Language &l : languages)
      language_->addItem(l.Alias, l.ID);
    auto login = gSQLServer->Logins().Item(sVal);
    loadedDatabase_ = login->Database();
    loadedLanguage_ = login->Language();
    for (const SQLDMO::Language &l : languages)
      if (l.Name.compare(loadedLanguage_, Qt::CaseInsensitive) == 0)
        alias = l.Alias;
  } catch (const SQLDMO::Error &) {
    // a missing login: the lists open without a selection and Save reports it
  }
  database_->setCurrentIndex(mainMod::ComboIndexOfText(loadedDatabase_, database_));
  language_->setCurrentIndex(mainMod::ComboIndexOfText(alias, language_));
  loading_ = false;
  save_->setEnabled(false);
  mainMod::FitCaption(this);
}

void fEditPWD::Save() {
  if (passwordChanged_) {
    fPwd prompt(this);
    prompt.SetAction(500);
    prompt.SetStuff(new_->text().trimmed());
    prompt.exec();
    if (!prompt.Confirm())
      return;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  busy_ = true;
  try {
    QString language = gSQLServer->Language();
    const int id = language_->currentData().toInt();
    if (language_->currentText() != kDefaultLanguage)
      for (const SQLDMO::Language &l : gSQLServer->Languages())
        if (l.ID == id)
          language = l.Name;
    auto login = gSQLServer->Logins().Item(loginName_);
    if (passwordChanged_)
      login->SetPassword(old_->text().trimmed(), new_->text().trimmed());
    if (language.compare(loadedLanguage_, Qt::CaseInsensitive) != 0)
      login->SetLanguage(language);
    if (database_->currentText().compare(loadedDatabase_, Qt::CaseInsensitive) != 0)
      login->SetDatabase(database_->currentText());
  } catch (const SQLDMO::Error &e) {
    QApplication::restoreOverrideCursor();
    busy_ = false;
    mainMod::Beep();
    mainMod::ShowError(this, e.Number(), e.Description());
    return;
  }
  busy_ = false;
  passwordChanged_ = false;
  changed_ = true;
  hide();
  QApplication::restoreOverrideCursor();
}

void fEditPWD::closeEvent(QCloseEvent *event) {
  if (busy_)
    event->ignore();
  else
    QDialog::closeEvent(event);
}
