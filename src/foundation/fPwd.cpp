/*
 * Asks for one line of text and checks it according to the action code set beforehand. SetAction
 * shapes the dialog (echo mode, length limit, filegroup row), SetStuff then supplies the start
 * text or the password to match, and okClicked decides whether the entry is accepted. Key presses
 * in the entry box pass through eventFilter to keyPress first, which drops characters the mode
 * does not take. The caller reads Confirm, Stuff and FileGroup after the dialog has closed.
 */
#include "fPwd.h"
#include "Twips.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "FlexEdit.h"
#include "bMask.h"
#include "mainMod.h"
#include "mainModUtil.h"

namespace {
constexpr int kPwdWidth = Twips::ToPixels(4200);
constexpr int kPwdHeight = Twips::ToPixels(1425);
constexpr int kTallHeight = Twips::ToPixels(2025);

// The characters a name may be typed with: ASCII letters, digits, plus, minus, underscore and
// blank. A dot, a quote or a bracket is refused.
bool isNameChar(int code) {
  return code == '+' || code == '-' || code == '_' || code == ' ' || (code >= '0' && code <= '9') ||
         (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z');
}
} // namespace

fPwd::fPwd(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fPwd"));
  setWindowTitle(mainMod::GetText(66));
  resize(kPwdWidth, kPwdHeight);
  entry_ = new QLineEdit(this);
  entry_->setObjectName(QStringLiteral("txtStuff"));
  entry_->setGeometry(10, 10, kPwdWidth - 20, 22);
  bMask::SetMaxLength(entry_, 50);
  entry_->installEventFilter(this);
  mainMod::InstallContextMenuBlock(entry_);
  fileGroupLabel_ = new QLabel(QStringLiteral("&FileGroup:"), this);
  fileGroupLabel_->setObjectName(QStringLiteral("lblFileGroup"));
  fileGroupLabel_->setGeometry(10, 40, 80, 22);
  fileGroups_ = new QComboBox(this);
  fileGroups_->setObjectName(QStringLiteral("cboFileGroup"));
  fileGroups_->setEditable(false);
  fileGroups_->setGeometry(90, 40, kPwdWidth - 100, 22);
  fileGroupLabel_->setBuddy(fileGroups_);
  fileGroupLabel_->hide();
  fileGroups_->hide();
  ok_ = new QPushButton(mainMod::GetText(80), this);
  ok_->setObjectName(QStringLiteral("cmdOk"));
  ok_->setDefault(true);
  ok_->setAutoDefault(false);
  cancel_ = new QPushButton(mainMod::GetText(1), this);
  cancel_->setObjectName(QStringLiteral("cmdCancel"));
  cancel_->setAutoDefault(false);
  ok_->setGeometry(kPwdWidth / 2 - 95, 46, 90, 26);
  cancel_->setGeometry(kPwdWidth / 2 + 5, 46, 90, 26);
  connect(ok_, &QPushButton::clicked, this, &fPwd::okClicked);
  connect(cancel_, &QPushButton::clicked, this, &fPwd::reject);
  mainMod::TrackInsertKey();
  mainMod::PrepareForm(this);
}

void fPwd::SetCollFileGroups(const QStringList &names) {
  fileGroups_->clear();
  fileGroups_->addItems(names);
  if (!names.isEmpty())
    fileGroups_->setCurrentIndex(0);
}

void fPwd::SetAction(qint32 val) {
  action_ = val;
  entry_->setEchoMode(QLineEdit::Normal);
  switch (static_cast<PromptMode>(val)) {
  case PromptMode::NameWithFileGroup:
    // The row appears from two filegroups up, where there is something to choose. With a single
    // one the combo stays hidden, but FileGroup() still returns it because SetCollFileGroups made
    // it current.
    if (fileGroups_->count() >= 2) {
      setMinimumSize(0, 0);
      resize(width(), kTallHeight);
      setMinimumSize(size());
      fileGroupLabel_->show();
      fileGroups_->show();
      // QRect::bottom() is top + height - 1, here 40 + 22 - 1 = 61, so the 1 gives the first free
      // pixel, 62. The buttons start at y 46 and would cover the combo if they were not moved
      // down.
      const int y = fileGroups_->geometry().bottom() + 1 + Twips::ToPixels(40);
      ok_->move(ok_->x(), y);
      cancel_->move(cancel_->x(), y);
    }
    break;
  case PromptMode::Password:
    entry_->setEchoMode(QLineEdit::Password);
    break;
  case PromptMode::Number:
    bMask::SetMaxLength(entry_, 2);
    break;
  default:
    break;
  }
}

void fPwd::SetStuff(const QString &sVal) {
  stuff_ = sVal;
  // In password mode the text is kept for comparison and not shown. This test needs action_, so
  // calling SetStuff before SetAction would fill the box with the very password to be retyped.
  if (action_ != static_cast<qint32>(PromptMode::Password))
    entry_->setText(sVal);
}

QString fPwd::FileGroup() const { return fileGroups_->currentText(); }

void fPwd::okClicked() {
  const QString entry = entry_->text().trimmed();
  switch (static_cast<PromptMode>(action_)) {
  case PromptMode::Password:
    // Both sides trimmed alike, so a password with outer blanks can be confirmed.
    if (entry != stuff_.trimmed()) {
      // A mismatch leaves the dialog open and confirm_ untouched, so the user can try again.
      mainMod::ShowInfo(this, mainMod::GetText(67));
      entry_->setFocus();
      return;
    }
    confirm_ = true;
    accept();
    return;
  case PromptMode::NameWithFileGroup:
  case PromptMode::Name:
  case PromptMode::Number:
    stuff_ = entry;
    // An empty entry does not close the dialog; OK simply has no effect.
    if (entry.isEmpty())
      return;
    confirm_ = true;
    accept();
    return;
  default:
    return;
  }
}

// Returns true when the key is used up and must not reach the line edit, false to let the line
// edit or the dialog handle it.
bool fPwd::keyPress(QKeyEvent *ke) {
  const bool number = action_ == static_cast<qint32>(PromptMode::Number);
  int vk = bMask::VirtualKeyOf(ke);
  if (vk == bMask::VkUp || vk == bMask::VkDown)
    return true;
  if (number && vk) {
    bMask::IntegerKeyDown(entry_, vk);
    // The helper sets vk to 0 when it has dealt with the key, which then goes no further.
    if (vk == 0)
      return true;
  }
  int code = bMask::CharCodeOf(ke);
  // Keys without a character, such as the left and right arrows, go on to the line edit.
  if (code == 0)
    return false;
  if (code == 13 || code == 27)
    return false; // the buttons answer these
  if (code == 8) {
    if (number) {
      bMask::IntegerKeyPress(entry_, code);
      return true;
    }
    return false;
  }
  if (number) {
    // The helper receives the box and the code, and the event ends here so that QLineEdit does not
    // process the same key again.
    bMask::IntegerKeyPress(entry_, code);
    return true;
  }
  if (isNameChar(code) || action_ == static_cast<qint32>(PromptMode::Password)) {
    // Has to run before the line edit inserts the character, which happens once this returns
    // false.
    mainMod::ApplyOvertype(entry_);
    return false;
  }
  return true; // names take no other character
}

bool fPwd::eventFilter(QObject *obj, QEvent *event) {
  if (obj == entry_ && event->type() == QEvent::KeyPress)
    return keyPress(static_cast<QKeyEvent *>(event));
  return QDialog::eventFilter(obj, event);
}

void fPwd::closeEvent(QCloseEvent *event) {
  // The close box leaves Confirm false in every mode.
  confirm_ = false;
  QDialog::closeEvent(event);
}
