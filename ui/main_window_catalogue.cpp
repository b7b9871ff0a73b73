// TForm1: the window side of the catalogue. The lists show what catalogue/
// computes; the functions there own every rule, the window only moves
// values between them, its controls and the selected row.
#include "ui/main_window.h"

#include "catalogue/formats.h"
#include "catalogue/output_name.h"
#include "frontend/subtitle_choice.h"
#include "ui/office_combo.h"
#include "ui/options_window.h"
#include "ui/pictures.h"

#include <QComboBox>
#include <QLabel>
#include <QFileInfo>
#include <QLineEdit>
#include <QTableWidget>

int TForm1::CategoryIndex() const { return FCategories->currentIndex(); }

int TForm1::FormatIndex() const { return FFormats->currentIndex(); }

QComboBox *TForm1::PresetList(TPresetKind AKind) const { return FPresets[AKind]; }

std::array<std::string, PresetKindCount> TForm1::PresetShownTexts() const {
  std::array<std::string, PresetKindCount> texts;
  for (int k = 0; k < PresetKindCount; ++k)
    texts[k] = FPresets[k]->currentText().toStdString();
  return texts;
}

std::array<int32_t, PresetKindCount> TForm1::PresetItemIndexes() const {
  std::array<int32_t, PresetKindCount> indexes;
  for (int k = 0; k < PresetKindCount; ++k)
    indexes[k] = FPresets[k]->currentIndex();
  return indexes;
}

bool TForm1::OverwriteFiles() const { return FOptions && FOptions->OverwriteFiles(); }

void TForm1::Button2Click() {
  FFormats->blockSignals(true);
  FFormats->clear();
  FFormats->repaint();
  for (const TFormatListItem &item : FormatListOf(CategoryIndex()))
    FFormats->AddEntry(QString::fromUtf8(item.Title), QString::fromUtf8(item.Description),
                       FormatIcon(item.ImageIndex));
  FFormats->setCurrentIndex(DefaultFormatIndex);
  FFormats->blockSignals(false);
  FFormats->repaint();
  // Selecting the first format is a format change like a user's.
  bsSkinOfficeComboBox1Change();
}

void TForm1::Button6Click() { ResetProfile(FProfile); }

void TForm1::Button5Click() {
  ApplyFormatProfile(FProfile, CategoryIndex(), FormatIndex(), FOutputFolder->text().toStdString(), OverwriteFiles());
  const int row = SelectedRow();
  if (row < 0)
    return;
  for (const TRowColumn &column : ProfileRowColumns(FProfile))
    SetCell(row, column.Column, QString::fromStdString(column.Text));
}

void TForm1::Button18Click() {
  std::array<QString, PresetKindCount> before;
  for (int k = 0; k < PresetKindCount; ++k)
    before[k] = FPresets[k]->currentText();
  const TPresetLists lists = FillPresetLists(FProfile, CategoryIndex(), FormatIndex());
  for (TPresetKind kind : {pkResolution, pkVideoBitrate, pkAudioBitrate, pkScaling, pkFrameRate, pkSampleRate}) {
    QComboBox *list = PresetList(kind);
    list->blockSignals(true);
    list->clear();
    list->setEnabled(true);
  }
  const TPresetKind fillOrder[] = {pkResolution, pkVideoBitrate, pkFrameRate, pkAudioBitrate, pkSampleRate, pkScaling};
  for (TPresetKind kind : fillOrder) {
    QComboBox *list = PresetList(kind);
    for (const char *entry : lists[kind].Entries)
      list->addItem(QString::fromUtf8(entry));
    list->setCurrentIndex(lists[kind].ItemIndex);
  }
  // During work the lists stay disabled, whatever selecting a row refills.
  for (TPresetKind kind : fillOrder)
    PresetList(kind)->setEnabled(lists[kind].Enabled && !FListsLocked);
  // Only a list whose shown text changed reports a change.
  for (TPresetKind kind : fillOrder) {
    QComboBox *list = PresetList(kind);
    list->blockSignals(false);
    if (list->currentText() != before[kind])
      PresetListChange(kind);
  }
}

void TForm1::Button13Click() { ConfirmPresets(FProfile, PresetShownTexts()); }

void TForm1::WriteProfileToRow(int ARow) {
  Button13Click();
  for (const TRowColumn &column : ProfileRowColumns(FProfile))
    SetCell(ARow, column.Column, QString::fromStdString(column.Text));
}

void TForm1::bsSkinOfficeComboBox2Change() { Button2Click(); }

void TForm1::bsSkinOfficeComboBox1Change() {
  Button18Click();
  const std::string ext = OutputExtensionOfTitle(FFormats->currentText().toStdString());
  const int row = SelectedRow();
  if (row < 0)
    return;
  Button5Click();
  Button13Click();
  WriteProfileToRow(row);
  SetCell(row, fcOutputFile,
          QString::fromStdString(ReplaceFileExt(FileNamePart(Cell(row, fcOutputFile).toStdString()), ext)));
  SetCell(row, fcFormatCode, QString::number(RowCategoryNumber(CategoryIndex(), FormatIndex())));
  FocusFileList();
}

void TForm1::PresetListChange(TPresetKind AKind) {
  const int row = SelectedRow();
  if (row < 0)
    return;
  QComboBox *list = PresetList(AKind);
  SetCell(row, fcPresetChoices,
          QString::fromStdString(ReplaceChoiceCode(Cell(row, fcPresetChoices).toStdString(), AKind,
                                                   list->currentIndex())));
  ApplyPresetValue(FProfile, AKind, list->currentText().toStdString());
  const TRowColumn column = PresetRowColumn(FProfile, AKind);
  SetCell(row, column.Column, QString::fromStdString(column.Text));
  FocusFileList();
}

// ---------------------------------------------------------------- burned-in subtitles

void TForm1::CreateSubtitleChoice() {
  QWidget *panel = FPresets[pkResolution]->parentWidget();
  // Seven rows in the panel that held six: the lists move closer together.
  const TPresetKind order[] = {pkResolution, pkVideoBitrate, pkFrameRate, pkAudioBitrate, pkSampleRate, pkScaling};
  int y = 16;
  for (TPresetKind kind : order) {
    const QString name = QStringLiteral("lbl") + QString::fromLatin1(PresetKindInfo(kind).ControlName);
    if (auto *label = panel->findChild<QLabel *>(name))
      label->setGeometry(8, y, 84, 20);
    FPresets[kind]->setGeometry(92, y, 148, 20);
    y += 20;
  }
  auto *label = new QLabel(QStringLiteral("烧录字幕："), panel);
  label->setObjectName(QStringLiteral("lblBurnSubtitles"));
  label->setGeometry(8, y, 84, 20);
  FSubtitles = new QComboBox(panel);
  FSubtitles->setObjectName(QStringLiteral("cboBurnSubtitles"));
  FSubtitles->setGeometry(92, y, 148, 20);
  FSubtitles->setToolTip(QStringLiteral("把一条字幕画进输出的画面"));
  connect(FSubtitles, &QComboBox::currentIndexChanged, this, &TForm1::SubtitleChoiceChange);
  connect(FFiles, &QTableWidget::itemSelectionChanged, this, &TForm1::FillSubtitleChoice);
  FillSubtitleChoice();
}

void TForm1::FillSubtitleChoice() {
  if (!FSubtitles)
    return;
  const QSignalBlocker quiet(FSubtitles);
  FSubtitles->clear();
  const int row = SelectedRow();
  if (row < 0 || static_cast<size_t>(row) >= FOO1.size()) {
    FSubtitles->addItem(QStringLiteral("无字幕"), QString());
    FSubtitles->setEnabled(false);
    return;
  }
  const std::string input = Cell(row, fcInputFile).toStdString();
  for (const TSubtitleChoice &choice : SubtitleChoicesOf(input, SubtitleLanguagesOf(input)))
    FSubtitles->addItem(QString::fromStdString(choice.Text), QString::fromStdString(choice.Value));
  const QString current = QString::fromStdString(BurnChoiceOf(FOO1[static_cast<size_t>(row)].ExtOptions));
  int index = FSubtitles->findData(current);
  if (index < 0) {
    // A choice kept with the row that the file no longer offers stays shown,
    // so the conversion tells what is missing.
    FSubtitles->addItem(QFileInfo(current).fileName(), current);
    index = FSubtitles->count() - 1;
  }
  FSubtitles->setCurrentIndex(index);
  FSubtitles->setEnabled(!FListsLocked && FSubtitles->count() > 1);
}

void TForm1::SubtitleChoiceChange() {
  const int row = SelectedRow();
  if (row < 0 || static_cast<size_t>(row) >= FOO1.size())
    return;
  std::string &options = FOO1[static_cast<size_t>(row)].ExtOptions;
  options = WithBurnChoice(options, FSubtitles->currentData().toString().toStdString());
  ScheduleListSave();
}
