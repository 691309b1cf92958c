#include "fExtern.h"

#include "INIbas.h"
#include "PrivateProfile.h"
#include "cOpen.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kSection = QStringLiteral("EXTERNAL");
const QString kSeparator = QStringLiteral("\u00A7");

// Replaces the placeholders in one pass, so text that a value brings in is
// never expanded again.
QString substitute(const QString &arg, const fExtern::Placeholders &v) {
  const bool withDb = v.databaseSelected && !v.database.isEmpty();
  QString out;
  out.reserve(arg.size());
  qsizetype i = 0;
  const auto at = [&](QStringView token) {
    return QStringView(arg).mid(i, token.size()).compare(token, Qt::CaseInsensitive) == 0;
  };
  while (i < arg.size()) {
    if (arg.at(i) == u'[') {
      if (at(u"[SRV]")) {
        out += v.server;
        i += 5;
        continue;
      }
      if (at(u"[UserID]")) {
        out += v.login;
        i += 8;
        continue;
      }
      if (withDb && at(u"[DBN]")) {
        out += v.database;
        i += 5;
        continue;
      }
    }
    out += arg.at(i++);
  }
  return out;
}

} // namespace

// ---------------------------------------------------------------- tool commands

bool fExtern::SplitToolValue(const QString &value, QString *program, QString *arguments) {
  const QStringList parts = value.split(kSeparator);
  if (parts.size() != 2)
    return false;
  if (program)
    *program = parts.at(0).trimmed();
  if (arguments)
    *arguments = parts.at(1);
  return !parts.at(0).trimmed().isEmpty();
}

QStringList fExtern::ExpandArguments(const QString &arguments, const Placeholders &values) {
  QStringList args = QProcess::splitCommand(arguments);
  if (arguments.isEmpty() || !values.connected)
    return args;
  for (QString &a : args)
    a = substitute(a, values);
  return args;
}

QString fExtern::CommandLineText(const QString &program, const QStringList &arguments) {
  const auto quoted = [](const QString &s) {
    if (!s.isEmpty() && !s.contains(u' ') && !s.contains(u'"') && !s.contains(u'\t'))
      return s;
    QString q = s;
    q.replace(u'"', QStringLiteral("\"\"\""));
    return u'"' + q + u'"';
  };
  QStringList all{quoted(program)};
  for (const QString &a : arguments)
    all << quoted(a);
  return all.join(u' ');
}

bool fExtern::StartTool(const QString &program, const QStringList &arguments, QString *error) {
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  if (process.startDetached())
    return true;
  if (error) {
    *error = process.errorString();
    if (error->isEmpty())
      *error = QStringLiteral("The program could not be started.");
  }
  return false;
}

// ---------------------------------------------------------------- editor

fExtern::fExtern(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fExtern"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setAttribute(Qt::WA_DeleteOnClose, false);
  using mainMod::GetText;
  setWindowTitle(GetText(2881));

  m_lblTools = new QLabel(GetText(2882), this);
  m_lblTools->setObjectName(QStringLiteral("lblTools"));
  m_list = new QListWidget(this);
  m_list->setObjectName(QStringLiteral("lstTools"));
  m_list->installEventFilter(this);

  m_frame = new QGroupBox(this);
  m_frame->setObjectName(QStringLiteral("fraTool"));
  const int labelIds[3] = {2883, 2884, 2885};
  const char *labelNames[3] = {"lblName", "lblCommand", "lblParams"};
  for (int i = 0; i < 3; ++i) {
    m_lbl[i] = new QLabel(GetText(labelIds[i]), m_frame);
    m_lbl[i]->setObjectName(QString::fromLatin1(labelNames[i]));
  }
  m_txtName = new QLineEdit(m_frame);
  m_txtName->setObjectName(QStringLiteral("txtName"));
  m_txtName->setMaxLength(MaxNameLength);
  m_txtCommand = new QLineEdit(m_frame);
  m_txtCommand->setObjectName(QStringLiteral("txtCommand"));
  m_txtParams = new QLineEdit(m_frame);
  m_txtParams->setObjectName(QStringLiteral("txtParams"));
  m_cmdBrowse = new QPushButton(QStringLiteral(".."), m_frame);
  m_cmdBrowse->setObjectName(QStringLiteral("cmdBrowse"));
  m_cmdBrowse->setToolTip(GetText(2886));
  m_cmdBrowse->setFixedWidth(32);
  for (QLineEdit *box : {m_txtName, m_txtCommand, m_txtParams})
    mainMod::InstallContextMenuBlock(box);

  auto *grid = new QGridLayout(m_frame);
  grid->addWidget(m_lbl[0], 0, 0);
  grid->addWidget(m_txtName, 0, 1, 1, 2);
  grid->addWidget(m_lbl[1], 1, 0);
  grid->addWidget(m_txtCommand, 1, 1);
  grid->addWidget(m_cmdBrowse, 1, 2);
  grid->addWidget(m_lbl[2], 2, 0);
  grid->addWidget(m_txtParams, 2, 1, 1, 2);
  m_frame->setEnabled(false);

  m_cmdNew = new QPushButton(GetText(1838), this);
  m_cmdNew->setObjectName(QStringLiteral("cmdNew"));
  m_cmdSave = new QPushButton(GetText(29), this);
  m_cmdSave->setObjectName(QStringLiteral("cmdSave"));
  m_cmdDelete = new QPushButton(GetText(1840), this);
  m_cmdDelete->setObjectName(QStringLiteral("cmdDelete"));
  m_cmdClose = new QPushButton(GetText(997), this);
  m_cmdClose->setObjectName(QStringLiteral("cmdClose"));
  m_cmdSave->setEnabled(false);
  m_cmdDelete->setEnabled(false);
  for (QPushButton *b : {m_cmdNew, m_cmdSave, m_cmdDelete, m_cmdClose})
    b->setAutoDefault(false);

  auto *buttons = new QHBoxLayout;
  buttons->addWidget(m_cmdNew);
  buttons->addWidget(m_cmdSave);
  buttons->addWidget(m_cmdDelete);
  buttons->addStretch(1);
  buttons->addWidget(m_cmdClose);
  auto *top = new QVBoxLayout(this);
  top->addWidget(m_lblTools);
  top->addWidget(m_list, 1);
  top->addWidget(m_frame);
  top->addLayout(buttons);

  connect(m_list, &QListWidget::currentRowChanged, this, [this](int) { showSelectedTool(); });
  connect(m_cmdNew, &QPushButton::clicked, this, &fExtern::cmdNew_Click);
  connect(m_cmdSave, &QPushButton::clicked, this, &fExtern::cmdSave_Click);
  connect(m_cmdDelete, &QPushButton::clicked, this, &fExtern::cmdDelete_Click);
  connect(m_cmdBrowse, &QPushButton::clicked, this, &fExtern::BrowseProgram);
  connect(m_cmdClose, &QPushButton::clicked, this, [this] {
    m_state = None;
    close();
  });

  resize(460, 380);
  setFixedSize(size());
  LoadToolList();
  mainMod::CenterForm(this);
}

void fExtern::LoadToolList() {
  m_loading = true;
  m_txtName->clear();
  m_txtCommand->clear();
  m_txtParams->clear();
  m_list->clear();
  const QStringList keys = INIbas::ListSectionKeys(kSection).split(kSeparator);
  for (const QString &k : keys)
    if (!k.isEmpty())
      m_list->addItem(k);
  m_cmdSave->setEnabled(m_list->count() > 0);
  m_cmdDelete->setEnabled(m_list->count() > 0);
  m_cmdNew->setEnabled(m_list->count() < MaxTools);
  m_loading = false;
  if (m_list->count() > 0) {
    if (m_list->currentRow() == 0)
      showSelectedTool();
    else
      m_list->setCurrentRow(0);
  } else {
    m_state = None;
    m_frame->setEnabled(false);
  }
}

void fExtern::showSelectedTool() {
  m_state = None;
  QString value;
  QListWidgetItem *item = m_list->currentItem();
  if (!m_loading && item)
    value = INIbas::ReadIniValue(kSection, item->text(), INIbas::SettingsFilePath());
  m_txtName->clear();
  m_txtCommand->clear();
  m_txtParams->clear();
  if (!value.isEmpty()) {
    m_txtName->setText(item->text());
    const QStringList parts = value.split(kSeparator);
    if (parts.size() == 2) {
      m_txtCommand->setText(parts.at(0).trimmed());
      m_txtParams->setText(parts.at(1).trimmed());
    }
  }
  m_frame->setEnabled(!value.isEmpty());
}

void fExtern::lstTools_GotFocus() {
  if (m_state == New || m_state == Edit) {
    // A click on the list while typing keeps the typed tool only until it is
    // saved; the list shows the stored one again.
  }
  m_txtName->clear();
  m_txtCommand->clear();
  m_txtParams->clear();
  m_state = None;
  const bool any = m_list->count() > 0;
  if (any)
    showSelectedTool();
  m_cmdSave->setEnabled(any);
  m_cmdDelete->setEnabled(any);
  m_frame->setEnabled(any);
}

bool fExtern::eventFilter(QObject *watched, QEvent *event) {
  if (watched == m_list && event->type() == QEvent::FocusIn)
    lstTools_GotFocus();
  return QDialog::eventFilter(watched, event);
}

int fExtern::FindTool(const QString &name) const {
  for (int i = 0; i < m_list->count(); ++i)
    if (m_list->item(i)->text().compare(name, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

void fExtern::cmdNew_Click() {
  m_txtName->clear();
  m_txtCommand->clear();
  m_txtParams->clear();
  m_frame->setEnabled(true);
  m_state = New;
  m_txtName->setFocus();
  m_cmdSave->setEnabled(true);
  m_cmdDelete->setEnabled(false);
}

void fExtern::cmdSave_Click() {
  if (m_state == None)
    m_state = Edit;
  if (m_state == New || m_state == Edit)
    SaveTool();
  if (m_state == New || m_state == Edit)
    m_txtName->setFocus();
  else
    m_list->setFocus();
}

void fExtern::SaveTool() {
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  const QString name = m_txtName->text().trimmed();
  const QString command = m_txtCommand->text().trimmed();
  const QString params = m_txtParams->text().trimmed();
  m_txtName->setText(name);
  m_txtCommand->setText(command);
  m_txtParams->setText(params);
  const QString file = INIbas::SettingsFilePath();
  bool written = false;
  bool removed = false;
  if (m_state == New || m_state == Edit) {
    if (!name.isEmpty() && !command.isEmpty()) {
      if (m_state == Edit && m_list->currentItem())
        PrivateProfile::deleteKey(file, kSection, m_list->currentItem()->text());
      written = INIbas::WriteIniValue(kSection, name, command + kSeparator + params, file) != 0;
      if (!written)
        QApplication::beep();
    }
  } else if (m_state == Delete) {
    if (m_list->currentItem())
      removed = PrivateProfile::deleteKey(file, kSection, m_list->currentItem()->text());
  }
  if (written || removed) {
    LoadToolList();
    if (written) {
      const int at = FindTool(name);
      if (at >= 0) {
        m_list->setCurrentRow(at);
        showSelectedTool();
      }
    }
    m_state = None;
  }
  mainMod::NormalCursor();
}

void fExtern::cmdDelete_Click() {
  QListWidgetItem *item = m_list->currentItem();
  if (!item)
    return;
  const QString text = mainMod::ReplaceTokens(mainMod::GetText(2897), {QStringLiteral("1%"), QStringLiteral("|")},
                                              {item->text(), QStringLiteral("\n")});
  const auto answer = QMessageBox::question(this, mainMod::ExeBaseName(), text,
                                            QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok);
  if (answer == QMessageBox::Ok) {
    m_state = Delete;
    SaveTool();
  }
  m_list->setFocus();
}

void fExtern::BrowseProgram() {
  m_txtCommand->setFocus();
  using mainMod::GetText;
  cOpen dlg;
  dlg.Title = GetText(2890);
  dlg.Def_Dir = mainMod::ProgramFolder();
  // Programs here carry no extension: the files the user may run come first,
  // every file after them.
  dlg.ProgramsFilter = cOpen::WithoutPatterns(GetText(2891));
  dlg.Filter = cOpen::WithoutPatterns(GetText(101)) + QChar(0) + QStringLiteral("*");
  dlg.formHwnd = this;
  dlg.Do_Open();
  if (dlg.ErrCode == 1)
    return;
  if (dlg.ErrCode != 0) {
    mainMod::Beep();
    QMessageBox::critical(this, mainMod::ExeBaseName(),
                          GetText(1986) + QStringLiteral(": ") + QString::number(dlg.ErrCode) + u'\n' + dlg.ErrMsg);
    return;
  }
  const QString path = dlg.FullPath;
  if (!path.isEmpty())
    m_txtCommand->setText(path);
}
