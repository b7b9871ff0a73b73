// TForm1: the file list kept on disk while the program runs, so that after
// a kill or a power loss the next start can bring it back. The rows (input,
// output name, format, preset choices, option columns) and which rows
// finished are written beside the settings file whenever they change; a
// normal end removes the file, so finding it at start means the last run
// did not end normally. Restored finished rows are marked and skipped by
// the next start.
#include "ui/main_window.h"

#include "catalogue/formats.h"
#include "catalogue/presets.h"
#include "frontend/file_adder.h"
#include "frontend/subtitle_choice.h"
#include "platform/convert.h"
#include "platform/exceptions.h"
#include "ui/office_combo.h"
#include "ui/product.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QSaveFile>
#include <QTableWidget>
#include <QTimer>

namespace {

const QString ProgressDone = QStringLiteral("100%");

} // namespace

QString TForm1::ListFilePath() const {
  return QFileInfo(FSetup.SettingsPath).absolutePath() + QStringLiteral("/zelvora_list.json");
}

void TForm1::CreateListKeeper() {
  FListKeeper = new QObject(this);
  QAbstractItemModel *model = FFiles->model();
  const auto changed = [this] { ScheduleListSave(); };
  connect(model, &QAbstractItemModel::rowsInserted, FListKeeper, changed);
  connect(model, &QAbstractItemModel::rowsRemoved, FListKeeper, changed);
  connect(model, &QAbstractItemModel::modelReset, FListKeeper, changed);
  connect(model, &QAbstractItemModel::dataChanged, FListKeeper, changed);
}

void TForm1::ForgetList() {
  delete FListKeeper;
  FListKeeper = nullptr;
  // A list this window did not write (nor offer) belongs to a run that was
  // killed: it stays for the next start.
  if (FListOwned)
    QFile::remove(ListFilePath());
}

void TForm1::ScheduleListSave() {
  // Progress changes many cells a second: one write per turn of the event
  // loop at most, and only when what is kept changed.
  if (FListSavePending || !FListKeeper)
    return;
  FListSavePending = true;
  QTimer::singleShot(0, FListKeeper, [this] {
    FListSavePending = false;
    SaveList();
  });
}

void TForm1::SaveList() {
  QJsonArray rows;
  for (int row = 0; row < FFiles->rowCount(); ++row) {
    QJsonArray options;
    for (int c = fcFirstOption; c < fcColumnCount; ++c)
      options.append(Cell(row, c));
    QJsonObject saved{
        {QStringLiteral("input"), Cell(row, fcInputFile)},
        {QStringLiteral("output"), Cell(row, fcOutputFile)},
        {QStringLiteral("format"), Cell(row, fcFormatCode)},
        {QStringLiteral("presets"), Cell(row, fcPresetChoices)},
        {QStringLiteral("options"), options},
        {QStringLiteral("done"), RowConverted(row)},
        // The subtitles burned in: a stream number or a file, "" for none.
        {QStringLiteral("subtitles"),
         QString::fromStdString(BurnChoiceOf(FOO1[static_cast<size_t>(row)].ExtOptions))},
    };
    SaveRowCut(row, saved); // cut and join
    rows.append(saved);
  }
  if (rows.isEmpty()) {
    if (!FListSaved.isEmpty())
      QFile::remove(ListFilePath());
    FListSaved.clear();
    return;
  }
  const QByteArray text =
      QJsonDocument(QJsonObject{{QStringLiteral("folder"), FFileOutPutPath}, {QStringLiteral("rows"), rows}})
          .toJson(QJsonDocument::Compact);
  if (text == FListSaved)
    return;
  // Written whole under another name and renamed: a kill while writing
  // leaves the previous list, never half of one.
  QSaveFile file(ListFilePath());
  FListOwned = true;
  if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit())
    FListSaved = text;
}

void TForm1::OfferListRestore() {
  QFile file(ListFilePath());
  if (!file.open(QIODevice::ReadOnly))
    return;
  const QJsonArray rows = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("rows")).toArray();
  file.close();
  if (rows.isEmpty()) {
    QFile::remove(ListFilePath()); // nothing to bring back
    return;
  }
  if (!FAdder || FFiles->rowCount() > 0)
    return;
  QMessageBox box(QMessageBox::Question, MessageTitle, QStringLiteral("恢复上次未完成的转换列表？"),
                  QMessageBox::Yes | QMessageBox::No, this);
  box.setObjectName(QStringLiteral("msgRestoreList"));
  box.setDefaultButton(QMessageBox::Yes);
  FListOwned = true;
  if (Dialogs().Exec(box) != QMessageBox::Yes) {
    QFile::remove(ListFilePath());
    return;
  }
  // As an add does: the profile reset, then the libraries, which the probe
  // of each row needs (without them the list stays for the next start).
  Button6Click();
  if (!LibraryCheck())
    return;
  {
    // No row is selected while rows come back: a selected row would take
    // the list changes below as its own.
    const QSignalBlocker quiet(FFiles);
    FFiles->setCurrentCell(-1, -1);
  }
  for (const QJsonValue &value : rows) {
    const QJsonObject saved = value.toObject();
    if (FFiles->rowCount() >= MaxListedFiles)
      break;
    // The row's own format and preset choices are selected, as a click on
    // the row would, so the add builds the row with them.
    try {
      const TFormatPosition position =
          SplitRowCategoryNumber(StrToInt(saved.value(QStringLiteral("format")).toString().toStdString()));
      const std::array<int32_t, PresetKindCount> presets =
          ParseChoiceCode(saved.value(QStringLiteral("presets")).toString().toStdString());
      FormatAt(position.CategoryIndex, position.FormatIndex);
      {
        const QSignalBlocker quiet(FCategories);
        FCategories->setCurrentIndex(position.CategoryIndex);
      }
      bsSkinOfficeComboBox2Change();
      {
        const QSignalBlocker quiet(FFormats);
        FFormats->setCurrentIndex(position.FormatIndex);
      }
      bsSkinOfficeComboBox1Change();
      // The add takes the shown preset values (Button13Click).
      for (TPresetKind kind : {pkResolution, pkVideoBitrate, pkAudioBitrate, pkScaling, pkFrameRate, pkSampleRate}) {
        QComboBox *list = PresetList(kind);
        const QSignalBlocker quiet(list);
        // A code kept from another format's lists may point past this
        // format's (a format change keeps the index of a text both show):
        // the format's default then stays, as an empty list text parses
        // into nothing.
        if (presets[kind] >= 0 && presets[kind] < list->count())
          list->setCurrentIndex(presets[kind]);
      }
    } catch (const Exception &) {
      continue; // a damaged entry: the row is left out
    }
    const int before = FFiles->rowCount();
    if (AddOneFile(saved.value(QStringLiteral("input")).toString(), false) != arAdded ||
        FFiles->rowCount() != before + 1)
      continue;
    // The names and options the row had: its output may exist by now (a
    // finished row), which must not make it "_1".
    const int row = before;
    const QString output = saved.value(QStringLiteral("output")).toString();
    SetCell(row, fcOutputFile, output);
    SetCell(row, fcPresetChoices, saved.value(QStringLiteral("presets")).toString()); // as it was, even past a list
    FOO1[static_cast<size_t>(row)].FileName = (FFileOutPutPath + '/' + output).toStdString();
    const QJsonArray options = saved.value(QStringLiteral("options")).toArray();
    for (int c = fcFirstOption; c < fcColumnCount && c - fcFirstOption < options.size(); ++c)
      SetCell(row, c, options[c - fcFirstOption].toString());
    RestoreRowCut(row, saved); // cut and join
    FOO1[static_cast<size_t>(row)].ExtOptions = WithBurnChoice(
        FOO1[static_cast<size_t>(row)].ExtOptions, saved.value(QStringLiteral("subtitles")).toString().toStdString());
    if (saved.value(QStringLiteral("done")).toBool()) {
      SetRowConverted(row, true);
      SetCell(row, fcProgress, ProgressDone);
      // The add gave its task the next free name ("_1", its finished output
      // being there) and took it with a hidden temporary; the row is not
      // converted again, so the name goes back to later adds.
      FAdder->ReleaseTask(Cell(row, fcTaskNumber).toInt() - 1);
    }
  }
  if (FFiles->rowCount() > 0)
    SelectRow(0);
  ScheduleListSave();
}
