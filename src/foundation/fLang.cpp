#include "fLang.h"
#include "Twips.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "INIbas.h"
#include "mainMod.h"
#include "mainModUtil.h"

fLang::fLang(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fLang"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  label_ = new QLabel(this);
  label_->setObjectName(QStringLiteral("Label1"));
  list_ = new QComboBox(this);
  list_->setObjectName(QStringLiteral("cboLang"));
  list_->setEditable(false);
  cancel_ = new QPushButton(this);
  cancel_->setObjectName(QStringLiteral("cmd(0)"));
  cancel_->setDefault(true); // Enter cancels too
  ok_ = new QPushButton(this);
  ok_->setObjectName(QStringLiteral("cmd(1)"));
  ok_->setAutoDefault(false);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(label_);
  layout->addWidget(list_);
  layout->addLayout(buttons);
  resize(Twips::ToPixels(4500), Twips::ToPixels(1700));
  connect(list_, &QComboBox::currentIndexChanged, this, &fLang::selectionChanged);
  connect(ok_, &QPushButton::clicked, this, &fLang::okClicked);
  connect(cancel_, &QPushButton::clicked, this, &fLang::reject);
}

void fLang::showEvent(QShowEvent *event) {
  Load();
  QDialog::showEvent(event);
}

void fLang::Load() {
  if (loaded_)
    return;
  loaded_ = true;
  previewed_ = mainMod::gLanguage;
  list_->clear();
  filling_ = true;
  switch (static_cast<LanguageFormMode>(mode_)) {
  case LanguageFormMode::Language: {
    QDir folder(mainMod::ProgramFolder());
    folder.setNameFilters({QStringLiteral("*.Lng")});
    folder.setFilter(QDir::Files); // no CaseSensitive flag: "*.lng" matches too
    const QStringList files = folder.entryList(QDir::Files, QDir::Name);
    int data = 0;
    for (const QString &file : files)
      list_->addItem(file.section(QLatin1Char('.'), 0, 0), data++);
    break;
  }
  case LanguageFormMode::SortOrder: {
    for (int i = 0; i <= 8; ++i)
      list_->addItem(mainMod::GetText(468 + i), i);
    const int index = list_->findData(static_cast<int>(currentSort_));
    list_->setCurrentIndex(index >= 0 ? index : 0);
    break;
  }
  case LanguageFormMode::StatisticsOrder: {
    const QString desc = QLatin1Char(' ') + mainMod::GetText(642);
    const int ids[] = {643, 644, 645, 646};
    int data = 0;
    for (int id : ids) {
      list_->addItem(mainMod::GetText(id), data++);
      list_->addItem(mainMod::GetText(id) + desc, data++);
    }
    list_->setCurrentIndex(0);
    break;
  }
  }
  filling_ = false;
  if (mode_ == static_cast<qint32>(LanguageFormMode::Language)) {
    const int index = mainMod::ComboIndexOfText(previewed_, list_);
    list_->setCurrentIndex(index);
    // File names are case-sensitive here: preview through the file's own spelling.
    if (index >= 0)
      previewed_ = list_->itemText(index);
  }
  caption();
  mainMod::PrepareForm(this);
}

void fLang::caption() {
  switch (static_cast<LanguageFormMode>(mode_)) {
  case LanguageFormMode::Language: {
    const QStringList token{QStringLiteral("1%")};
    const QStringList exe{mainMod::ExeBaseName()};
    setWindowTitle(mainMod::ReplaceTokens(mainMod::GetText(336, previewed_), token, exe));
    label_->setText(mainMod::ReplaceTokens(mainMod::GetText(331, previewed_), token, exe));
    cancel_->setText(mainMod::GetText(1, previewed_));
    ok_->setText(mainMod::GetText(80, previewed_));
    break;
  }
  case LanguageFormMode::SortOrder:
    setWindowTitle(mainMod::GetText(466));
    label_->setText(mainMod::ReplaceTokens(mainMod::GetText(467), {QStringLiteral("1%")}, {columnName_}));
    cancel_->setText(mainMod::GetText(1));
    ok_->setText(mainMod::GetText(80));
    break;
  case LanguageFormMode::StatisticsOrder:
    setWindowTitle(mainMod::GetText(640));
    label_->setText(mainMod::GetText(641));
    cancel_->setText(mainMod::GetText(1));
    ok_->setText(mainMod::GetText(80));
    break;
  }
  mainMod::FitCaption(this);
}

void fLang::selectionChanged() {
  if (filling_ || mode_ != static_cast<qint32>(LanguageFormMode::Language) || list_->currentIndex() < 0)
    return;
  const QString chosen = list_->currentText();
  if (chosen.compare(previewed_, Qt::CaseInsensitive) != 0) {
    previewed_ = chosen;
    caption();
  }
}

qint16 fLang::CurrentSort() const {
  return list_->currentIndex() >= 0 ? static_cast<qint16>(list_->currentData().toInt()) : currentSort_;
}

void fLang::okClicked() {
  if (!ok_->isEnabled())
    return;
  if (mode_ == static_cast<qint32>(LanguageFormMode::Language)) {
    const QString name = list_->currentText().trimmed();
    const QString chosen =
        (!name.isEmpty() && !mainMod::FindLanguageFile(name).isEmpty()) ? name : QStringLiteral("English");
    changed_ = chosen.compare(mainMod::gLanguage, Qt::CaseInsensitive) != 0;
    if (changed_)
      mainMod::gLanguage = chosen;
    INIbas::WriteSetting(AppSettingId::ConnectLcid, mainMod::gLanguage);
  } else {
    changed_ = currentSort_ != CurrentSort();
    currentSort_ = CurrentSort();
  }
  accept();
}

void fLang::reject() {
  changed_ = false;
  QDialog::reject();
}
