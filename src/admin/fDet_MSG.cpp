#include "fDet_MSG.h"

#include "INIbas.h"
#include "Twips.h"
#include "cOpen.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

using mainMod::GetText;

fDet_MSG::fDet_MSG(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fDet_MSG"));
  resize(Twips::ToPixels(6030), Twips::ToPixels(4245));
  setMinimumSize(size());
  m_text = new QPlainTextEdit(this);
  m_text->setObjectName(QStringLiteral("tRes"));
  m_text->setFont(QFont(QStringLiteral("Courier New"), 10));
  m_cmd[0] = new QPushButton(GetText(997), this);
  m_cmd[1] = new QPushButton(QStringLiteral("&Ok"), this);
  m_cmd[2] = new QPushButton(GetText(29), this);
  for (int i = 0; i < 3; ++i)
    m_cmd[i]->setObjectName(QStringLiteral("cmd(%1)").arg(i));
  m_cmd[1]->setDefault(true);
  auto *buttons = new QHBoxLayout;
  buttons->addWidget(m_cmd[0]);
  buttons->addStretch(1);
  buttons->addWidget(m_cmd[1]);
  buttons->addWidget(m_cmd[2]);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 2, 4, 4);
  layout->addWidget(m_text, 1);
  layout->addLayout(buttons);
  connect(m_cmd[0], &QPushButton::clicked, this, &QDialog::reject);
  connect(m_cmd[1], &QPushButton::clicked, this, [this] {
    m_confirm = true;
    accept();
  });
  connect(m_cmd[2], &QPushButton::clicked, this, &fDet_MSG::save);
  mainMod::CenterForm(this);
}

QString fDet_MSG::ScriptPath(const QString &chosen) {
  const QFileInfo fi(chosen);
  const QString name = fi.fileName();
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  const QString base = dot < 0 ? name : name.left(dot);
  return QDir(fi.path()).filePath(base + QStringLiteral(".Sql"));
}

QString fDet_MSG::SaveScript(const QString &chosen) {
  const QString path = ScriptPath(chosen);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QSaveFile f(path);
  bool ok = f.open(QIODevice::WriteOnly);
  if (ok)
    ok = f.write(m_text->toPlainText().toUtf8()) >= 0 && f.commit();
  QApplication::restoreOverrideCursor();
  if (!ok) {
    mainMod::ShowInfo(this, GetText(1986) + QStringLiteral(": 75 - ") + f.errorString());
    return QString();
  }
  return path;
}

void fDet_MSG::save() {
  cOpen dlg;
  dlg.Title = GetText(912);
  dlg.Def_Dir = INIbas::GetUserSqlFolder();
  dlg.Filter = QStringLiteral("Query File (*.Sql)") + QChar(0) + QStringLiteral("*.Sql") + QChar(0) + QChar(0);
  dlg.formHwnd = this;
  dlg.f_Name = QStringLiteral("Reattach_") + m_dbName + QStringLiteral(".Sql");
  dlg.Do_Save();
  if (dlg.ErrCode == 1 || dlg.FullPath.isEmpty()) {
    if (dlg.ErrCode > 1)
      mainMod::ShowInfo(this, GetText(1986) + QStringLiteral(": ") + QString::number(dlg.ErrCode) + QStringLiteral(" - ") +
                                  dlg.ErrMsg);
    return;
  }
  SaveScript(dlg.FullPath);
}
