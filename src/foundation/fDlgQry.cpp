#include "fDlgQry.h"
#include "Twips.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "INIbas.h"
#include "cOpen.h"
#include "mainMod.h"
#include "mainModUtil.h"

fDlgQry::fDlgQry(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fDlgQry"));
  setWindowTitle(mainMod::GetText(1942));
  explanation_ = new QLabel(this);
  explanation_->setObjectName(QStringLiteral("Label1"));
  explanation_->setWordWrap(true);
  actions_ = new QComboBox(this);
  actions_->setObjectName(QStringLiteral("cboAction"));
  actions_->setEditable(false);
  cancel_ = new QPushButton(mainMod::GetText(1), this);
  cancel_->setObjectName(QStringLiteral("cmd(0)"));
  cancel_->setAutoDefault(false);
  ok_ = new QPushButton(mainMod::GetText(80), this);
  ok_->setObjectName(QStringLiteral("cmd(1)"));
  ok_->setDefault(true);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(explanation_);
  layout->addWidget(actions_);
  layout->addLayout(buttons);
  resize(Twips::ToPixels(6000), Twips::ToPixels(2400));
  connect(ok_, &QPushButton::clicked, this, &fDlgQry::okClicked);
  connect(cancel_, &QPushButton::clicked, this, &fDlgQry::reject);
  mainMod::PrepareForm(this);
}

void fDlgQry::OperationPending(qint32 lRowsReturneded, qint32 lDefaultRows, const QString &sOperation) {
  rows_ = lRowsReturneded;
  defaultRows_ = lDefaultRows;
  operation_ = sOperation;
  const QString rows = QString::number(rows_);
  const QString def = QString::number(defaultRows_);
  actions_->clear();
  actions_->addItem(mainMod::GetText(1943), static_cast<int>(LargeResultChoice::Abort));
  actions_->addItem(mainMod::ReplaceTokens(mainMod::GetText(1944), {QStringLiteral("1%"), QStringLiteral("2%")},
                                           {def, rows}),
                    static_cast<int>(LargeResultChoice::DefaultRows));
  actions_->addItem(mainMod::GetText(1945), static_cast<int>(LargeResultChoice::SaveToFile));
  actions_->addItem(mainMod::ReplaceTokens(mainMod::GetText(1952), {QStringLiteral("1%")}, {rows}),
                    static_cast<int>(LargeResultChoice::AllRows));
  actions_->setCurrentIndex(0);
  QString text = mainMod::ReplaceTokens(mainMod::GetText(1941),
                                        {QStringLiteral("1%"), QStringLiteral("2%"), QStringLiteral("3%")},
                                        {operation_, rows, def});
  text.replace(QLatin1Char('|'), QStringLiteral("\n"));
  explanation_->setText(text);
}

qint32 fDlgQry::DlgResult(QString &sExportFile) const {
  sExportFile = result_ == static_cast<qint32>(LargeResultChoice::SaveToFile) ? exportFile_ : QString();
  return result_;
}

bool fDlgQry::askExportFile() {
  cOpen dlg;
  dlg.Title = mainMod::GetText(450);
  dlg.Def_Dir = INIbas::GetUserSqlFolder();
  dlg.Filter = QStringLiteral("Text Files (*.txt)") + QChar(u'\0') + QStringLiteral("*.txt") + QChar(u'\0');
  dlg.f_Name = QString(operation_).replace(QLatin1Char(' '), QLatin1Char('_')) + QStringLiteral(".txt");
  dlg.formHwnd = this;
  dlg.Do_Save();
  if (dlg.ErrCode == 0 && !dlg.FullPath.isEmpty()) {
    exportFile_ = dlg.FullPath;
    return true;
  }
  // Cancelled: the choice stays open, so the caller never gets "save" without a file.
  if (dlg.ErrCode != 1) {
    mainMod::Beep();
    mainMod::ShowError(this, dlg.ErrCode, dlg.ErrMsg);
  }
  return false;
}

void fDlgQry::okClicked() {
  const qint32 choice = actions_->currentData().toInt();
  if (choice == static_cast<qint32>(LargeResultChoice::SaveToFile)) {
    if (!askExportFile())
      return;
  }
  result_ = choice;
  accept();
}

void fDlgQry::reject() {
  result_ = static_cast<qint32>(LargeResultChoice::Abort);
  QDialog::reject();
}
