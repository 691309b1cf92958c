/*
 * Lays out a label, a list that starts empty and one button that accepts the dialog. The caller
 * fills the list through lst() before it runs the window.
 */
#include "fUsed.h"

#include "Twips.h"
#include "mainMod.h"
#include "mainModUtil.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

fUsed::fUsed(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fUsed"));
  // The caption reuses a button's text, where & marks the shortcut key; a window title would show
  // it as a character.
  setWindowTitle(mainMod::GetText(552).remove(QLatin1Char('&')));
  auto *lay = new QVBoxLayout(this);
  lbl_ = new QLabel(mainMod::GetText(553), this);
  lbl_->setObjectName(QStringLiteral("lbl"));
  lbl_->setWordWrap(true);
  lst_ = new QListWidget(this);
  lst_->setObjectName(QStringLiteral("lst"));
  cmd_ = new QPushButton(mainMod::GetText(997), this);
  cmd_->setObjectName(QStringLiteral("cmd(0)"));
  cmd_->setDefault(true);
  lay->addWidget(lbl_);
  lay->addWidget(lst_, 1);
  auto *b = new QHBoxLayout;
  b->addStretch(1);
  b->addWidget(cmd_);
  lay->addLayout(b);
  connect(cmd_, &QPushButton::clicked, this, &QDialog::accept);
  resize(Twips::ToPixels(5400), Twips::ToPixels(3600));
  mainMod::CenterForm(this);
}
