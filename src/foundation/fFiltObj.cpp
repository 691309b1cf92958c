#include "fFiltObj.h"
#include "Twips.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "mainMod.h"
#include "mainModUtil.h"

namespace {
fFiltObj::OwnerSource &ownerSource() {
  static fFiltObj::OwnerSource source;
  return source;
}
} // namespace

void fFiltObj::SetOwnerSource(OwnerSource source) { ownerSource() = std::move(source); }

fFiltObj::fFiltObj(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fFiltObj"));
  name_ = new QLineEdit(this);
  name_->setObjectName(QStringLiteral("txtName"));
  name_->setMaxLength(128);
  mainMod::InstallContextMenuBlock(name_);
  type_ = new QComboBox(this);
  type_->setObjectName(QStringLiteral("cboType"));
  owner_ = new QComboBox(this);
  owner_->setObjectName(QStringLiteral("cboOwner"));
  auto *form = new QFormLayout;
  QWidget *fields[3] = {name_, type_, owner_};
  for (int i = 0; i < 3; ++i) {
    labels_[i] = new QLabel(this);
    labels_[i]->setObjectName(QStringLiteral("lbl(%1)").arg(i));
    labels_[i]->setBuddy(fields[i]);
    form->addRow(labels_[i], fields[i]);
  }
  close_ = new QPushButton(mainMod::GetText(997), this);
  close_->setObjectName(QStringLiteral("cmd(0)"));
  close_->setAutoDefault(false);
  ok_ = new QPushButton(mainMod::GetText(80), this);
  ok_->setObjectName(QStringLiteral("cmd(1)"));
  ok_->setDefault(true);
  ok_->setEnabled(false);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(close_);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons);
  resize(Twips::ToPixels(5400), Twips::ToPixels(2300));
  connect(name_, &QLineEdit::textChanged, this, &fFiltObj::updateOk);
  connect(type_, &QComboBox::currentIndexChanged, this, &fFiltObj::updateOk);
  connect(owner_, &QComboBox::currentIndexChanged, this, &fFiltObj::updateOk);
  connect(ok_, &QPushButton::clicked, this, [this] {
    cancelled_ = false;
    QDialog::accept();
  });
  connect(close_, &QPushButton::clicked, this, &fFiltObj::reject);
  mainMod::PrepareForm(this);
}

void fFiltObj::Stuff(const QString &sDbName) {
  setWindowTitle(mainMod::ReplaceTokens(mainMod::GetText(460), {QStringLiteral("1%")}, {sDbName}));
  labels_[0]->setText(mainMod::GetText(461));
  labels_[1]->setText(mainMod::GetText(170));
  labels_[2]->setText(mainMod::GetText(515));
  name_->setToolTip(mainMod::GetText(462));
  type_->blockSignals(true);
  type_->clear();
  type_->addItem(QString(), 0);
  const std::pair<int, int> types[] = {{510, 110}, {511, 111}, {512, 112}, {519, 115}, {279, 114}};
  for (const auto &[text, code] : types)
    type_->addItem(mainMod::GetText(text), code);
  type_->setCurrentIndex(0);
  type_->blockSignals(false);
  owner_->blockSignals(true);
  owner_->clear();
  owner_->addItem(QString());
  owner_->addItem(QStringLiteral("dbo"));
  if (ownerSource())
    owner_->addItems(ownerSource()(sDbName));
  owner_->setCurrentIndex(0);
  owner_->blockSignals(false);
  updateOk();
}

void fFiltObj::updateOk() {
  ok_->setEnabled(!name_->text().trimmed().isEmpty() || type_->currentIndex() > 0 ||
                  !owner_->currentText().trimmed().isEmpty());
}

void fFiltObj::GetFilters(QString &sLike, qint16 &iType, QString &sOwner) const {
  sLike = name_->text().trimmed();
  iType = static_cast<qint16>(type_->currentIndex() > 0 ? type_->currentData().toInt() : 0);
  sOwner = owner_->currentText().trimmed();
}

void fFiltObj::reject() {
  cancelled_ = true;
  QDialog::reject();
}
