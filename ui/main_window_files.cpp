// TForm1: the file list. Adding (through the job manager's side, IFileAdder),
// removing, clearing, moving, renaming and selecting rows. Row i owns entry i
// of IO1 and OO1 at every moment.
#include "ui/main_window.h"

#include "catalogue/formats.h"
#include "catalogue/output_name.h"
#include "platform/allocator.h"
#include "platform/convert.h"
#include "platform/exceptions.h"
#include "frontend/add_sequence.h"
#include "frontend/file_adder.h"
#include "frontend/file_names.h"
#include "ui/office_combo.h"
#include "frontend/output_record.h"
#include "frontend/row_texts.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QProgressDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSlider>
#include <QTableWidget>
#include <QToolButton>

#include <memory>
#include <utility>

namespace {

bool Exists(const QString &APath) { return !APath.isEmpty() && QFileInfo::exists(APath); }

// One line of the refused files' message: the file and why, in words a
// user can act on where the reason is known.
QString RefusalText(const QString &AFileName, const TAddedFile &AAdded) {
  const QFileInfo info(AFileName);
  // The libraries' message often begins with the file's name, which the
  // line already shows.
  QString error = QString::fromStdString(AAdded.ErrorMsg);
  if (error.startsWith(AFileName + QStringLiteral(": ")))
    error = error.mid(AFileName.size() + 2);
  QString reason;
  if (info.isFile() && info.size() == 0)
    reason = QStringLiteral("文件是空的（0 字节）");
  else if (AAdded.Outcome == aoRejected)
    reason = QStringLiteral("不是可以转换的视频或音频文件（%1）").arg(error);
  else
    reason = QStringLiteral("不能转换（%1）").arg(error);
  return QStringLiteral("%1：%2").arg(AFileName, reason);
}

} // namespace

// ---------------------------------------------------------------- rows

int TForm1::RowId(int ARow) {
  QTableWidgetItem *item = FFiles->item(ARow, fcInputFile);
  if (!item)
    return 0;
  if (!item->data(Qt::UserRole).isValid())
    item->setData(Qt::UserRole, FNextRowId++);
  return item->data(Qt::UserRole).toInt();
}

int TForm1::RowOfTask(int ATask) const {
  if (ATask < 0 || ATask >= static_cast<int>(FTaskRowIds.size()))
    return -1;
  for (int row = 0; row < FFiles->rowCount(); ++row)
    if (const QTableWidgetItem *item = FFiles->item(row, fcInputFile);
        item && item->data(Qt::UserRole).toInt() == FTaskRowIds[static_cast<size_t>(ATask)])
      return row;
  return -1;
}

bool TForm1::RowConverted(int ARow) const {
  const QTableWidgetItem *item = FFiles->item(ARow, fcInputFile);
  return item && item->data(Qt::UserRole + 1).toBool();
}

void TForm1::SetRowConverted(int ARow, bool AConverted) {
  if (QTableWidgetItem *item = FFiles->item(ARow, fcInputFile))
    item->setData(Qt::UserRole + 1, AConverted);
}

// ---------------------------------------------------------------- cells

int TForm1::SelectedRow() const {
  const QModelIndexList rows = FFiles->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

QString TForm1::Cell(int ARow, int AColumn) const {
  const QTableWidgetItem *item = FFiles->item(ARow, AColumn);
  return item ? item->text() : QString();
}

void TForm1::SetCell(int ARow, int AColumn, const QString &AText) {
  if (QTableWidgetItem *item = FFiles->item(ARow, AColumn))
    item->setText(AText);
  else
    FFiles->setItem(ARow, AColumn, new QTableWidgetItem(AText));
}

void TForm1::SelectRow(int ARow) {
  FFiles->setCurrentCell(ARow, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// ---------------------------------------------------------------- states

void TForm1::SetRowControlsEnabled(bool AOn) {
  for (QToolButton *b : {FBtnRemove, FBtnRename, FBtnClear, FBtnStart})
    b->setEnabled(AOn);
  for (QAction *a : {FMenuRemove, FMenuRename, FMenuClear, FMenuStart})
    a->setEnabled(AOn);
}

void TForm1::SetAddControlsEnabled(bool AOn) {
  FBtnAdd->setEnabled(AOn);
  for (QAction *a : {FMenuAddFile, FMenuAddFiles, FMenuAddFolder, FDropAddFile, FDropAddFiles, FDropAddFolder})
    a->setEnabled(AOn);
}

void TForm1::ShowEmptyPicture(bool AShow) {
  FEmptyPicture->setVisible(AShow);
  if (AShow)
    FEmptyPicture->raise();
}

void TForm1::ResetPreviewPosition() {
  FVURadori->Stop(true);
  FSlider->setValue(0);
}

// ---------------------------------------------------------------- adding

void TForm1::btnAddClick() { RunAdd(akOneFile); }

void TForm1::Button8Click() { RunAdd(akSeveralFiles); }

void TForm1::Button12Click() { RunAdd(akFolder); }

bool TForm1::LibraryCheck() {
  if (!FAdder) {
    Log(QStringLiteral("The job manager is not available: files cannot be added."));
    return false;
  }
  std::string error;
  if (FAdder->LoadLibraries(error))
    return true;
  LogText(error);
  return false;
}

void TForm1::RunAdd(TAddKind AKind, const QStringList &ADropped) {
  Button6Click();
  if (!LibraryCheck())
    return;
  // Every file would fail at its output; say why once, before any dialog.
  if (!OutputFolderWritableOrSay(FFileOutPutPath, QStringLiteral("不能添加文件")))
    return;

  FRefused.clear();
  QStringList files;
  switch (AKind) {
  case akOneFile: {
    TOpenDialogSpec dialog = FOpenDialog1;
    dialog.StartFolder = LastAddFolder();
    files = Dialogs().OpenFiles(this, dialog);
    if (files.isEmpty() || !Exists(files.first()))
      return;
    RememberAddFolder(QFileInfo(files.first()).absolutePath());
    AddOneFile(files.first(), true);
    ShowRefused();
    return;
  }
  case akSeveralFiles: {
    TOpenDialogSpec dialog = FOpenDialog2;
    dialog.StartFolder = LastAddFolder();
    const QStringList chosen = Dialogs().OpenFiles(this, dialog);
    if (chosen.isEmpty() || !Exists(chosen.first()))
      return;
    RememberAddFolder(QFileInfo(chosen.first()).absolutePath());
    // Last to first, as the product takes them.
    for (qsizetype i = chosen.size() - 1; i >= 0; --i)
      files << chosen[i];
    break;
  }
  case akFolder: {
    const QString folder = Dialogs().ChooseFolder(this, QStringLiteral("选择目录"), LastAddFolder());
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
      return;
    RememberAddFolder(QDir::cleanPath(folder));
    // In natural name order, the way a file manager shows the folder.
    for (const std::string &name : GetFilenames(folder.toStdString(), "*.*"))
      files << QString::fromStdString(name);
    break;
  }
  case akDropped:
    files = ADropped;
    break;
  }

  const int before = FFiles->rowCount();
  const bool completed = AddFileList(files);
  if (completed && FFiles->rowCount() > 0) {
    SelectRow(FFiles->rowCount() - 1);
    FocusFileList();
  }
  if (AKind == akFolder && FFiles->rowCount() <= before) {
    FRefused.prepend(QString());
    ShowRefused(QStringLiteral("在该目录没有发现可以用的视频或音频文件！"));
  } else {
    ShowRefused();
  }
}

bool TForm1::AddFileList(const QStringList &AFiles) {
  // Many files take a while: a progress window with the count and a cancel
  // button, modal to this window so nothing else starts in between.
  constexpr qsizetype ManyFiles = 20;
  std::unique_ptr<QProgressDialog> progress;
  if (AFiles.size() >= ManyFiles) {
    progress = std::make_unique<QProgressDialog>(QString(), QStringLiteral("取消"), 0,
                                                 static_cast<int>(AFiles.size()), this);
    progress->setObjectName(QStringLiteral("dlgAddProgress"));
    progress->setWindowTitle(QStringLiteral("添加文件"));
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(300);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
  }
  // Probing each file freed more than its row keeps: given back once the
  // list is in, however the adding ended.
  struct TGiveBack {
    bool Many;
    ~TGiveBack() {
      if (Many)
        ReturnFreedMemory();
    }
  } giveBack{AFiles.size() >= ManyFiles};
  QElapsedTimer sincePaint;
  sincePaint.start();
  for (qsizetype i = 0; i < AFiles.size(); ++i) {
    if (progress) {
      if (progress->wasCanceled())
        break; // the rows added so far stay
      progress->setLabelText(QStringLiteral("正在添加第 %1 个文件，共 %2 个：\n%3")
                                 .arg(i + 1)
                                 .arg(AFiles.size())
                                 .arg(QFileInfo(AFiles[i]).fileName()));
      progress->setValue(static_cast<int>(i));
    }
    if (!Exists(AFiles[i]))
      return false;
    if (AddOneFile(AFiles[i], false, AFiles) == arEnded)
      return false;
    if (sincePaint.elapsed() >= 40) {
      // The progress window is modal: its cancel button is the only input
      // that can reach the program now.
      QCoreApplication::processEvents(progress ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
      sincePaint.restart();
    }
  }
  return true;
}

bool TForm1::OutputFolderWritableOrSay(const QString &AFolder, const QString &AWhat) {
  if (FolderWritable(AFolder))
    return true;
  Message(QStringLiteral("%1：输出目录“%2”不能写入（只读、没有权限或不存在）。\n请用“浏览”选择另一个输出目录。")
              .arg(AWhat, AFolder));
  return false;
}

void TForm1::ShowRefused(const QString &AFirstLine) {
  if (FRefused.isEmpty() && AFirstLine.isEmpty())
    return;
  QString text = AFirstLine;
  const QStringList refused = FRefused.mid(FRefused.value(0).isEmpty() && !AFirstLine.isEmpty() ? 1 : 0);
  if (!refused.isEmpty()) {
    if (!text.isEmpty())
      text += QStringLiteral("\n\n");
    text += QStringLiteral("以下文件没有添加：\n") + refused.join('\n');
  }
  FRefused.clear();
  Message(text);
}

QString TForm1::LastAddFolder() const {
  const QString stored = FSettings.Exists() ? FSettings.Read(QStringLiteral("AddFiles"), QStringLiteral("LastFolder"))
                                            : SettingsAbsent;
  if (!stored.isEmpty() && stored != SettingsAbsent && QFileInfo(stored).isDir())
    return stored;
  return QDir::homePath();
}

void TForm1::RememberAddFolder(const QString &AFolder) {
  FSettings.Write(QStringLiteral("AddFiles"), QStringLiteral("LastFolder"), AFolder);
}

TForm1::TAddResult TForm1::AddOneFile(const QString &AFileName, bool ASelectIt, const QStringList &AAlsoAdding) {
  if (FFiles->rowCount() >= MaxListedFiles) {
    FRefused.clear();
    Message(QStringLiteral("列表中最多只能有%1个文件，请先转换或删除一些文件。").arg(MaxListedFiles));
    return arEnded;
  }
  // No output may be written over a file of the list or of this add.
  std::vector<std::string> inputs;
  for (const TInputOptions &listed : FIO1)
    inputs.push_back(listed.FileName);
  for (const QString &name : AAlsoAdding)
    inputs.push_back(name.toStdString());
  const TAddedFile added = AddFileSequence(
      *FAdder, FProfile, AFileName.toStdString(),
      [this] {
        Button5Click();
        Button13Click();
      },
      [this](const std::string &ALine) { LogText(ALine); }, "", inputs);
  if (added.TaskIndex >= 0)
    FPlayerFileName = AFileName;
  if (added.Outcome != aoAdded) {
    FRefused << RefusalText(AFileName, added);
    return added.Outcome == aoRejected ? arSkipped : arEnded;
  }
  const TInputOptions &input = added.Input;
  const TOutputOptions &output = added.Output;
  const TProbedFile &probe = added.Probe;
  const int32_t task = added.TaskIndex;

  ShowEmptyPicture(false);
  const int row = FFiles->rowCount();
  FFiles->insertRow(row);
  SetCell(row, fcInputFile, QString::fromStdString(input.FileName));
  RowId(row);
  SetCell(row, fcDuration,
          probe.Duration > 0 ? QString::fromStdString(SecToDate(probe.Duration / 1000000)) : QStringLiteral("N/A"));
  // A length of a day or more ("1天 01:00:00") is wider than the column:
  // the column grows to show it whole rather than elide the hours.
  const QAbstractItemView *view = FFiles; // the size hint is public there
  if (const int wanted = view->sizeHintForColumn(fcDuration); wanted > FFiles->columnWidth(fcDuration))
    FFiles->setColumnWidth(fcDuration, wanted);
  SetCell(row, fcSize, QString::fromStdString(SizeText(probe.FileSize)));
  SetCell(row, fcOutputFile, QString::fromStdString(FileNamePart(output.FileName)));
  for (int c = fcProgress; c <= fcConvertedSize; ++c)
    SetCell(row, c, QString());
  SetCell(row, fcTaskNumber, QString::number(task + 1));
  SetCell(row, fcFormatCode, QString::number(RowCategoryNumber(CategoryIndex(), FormatIndex())));
  SetCell(row, fcPresetChoices, QString::fromStdString(ChoiceCode(PresetItemIndexes())));
  const std::array<std::string, 14> options = RowOptionTexts(output, FProfile);
  for (size_t i = 0; i < options.size(); ++i)
    SetCell(row, fcFirstOption + static_cast<int>(i), QString::fromStdString(options[i]));
  FFiles->item(row, fcInputFile)->setToolTip(AFileName);
  FProgressBar->setValue(0);

  SetRowControlsEnabled(true);
  FIO1.push_back(input);
  FOO1.push_back(output);
  Log(QString());
  Log(QStringLiteral("***Can do convert."));
  Log(QString());
  if (ASelectIt) {
    SelectRow(row);
    FocusFileList();
  }
  return arAdded;
}

// ---------------------------------------------------------------- removing

void TForm1::btnRemoveClick() {
  const int row = SelectedRow();
  if (row < 0) {
    Message(QStringLiteral("请先选择您需要删除的项目！"));
    return;
  }
  const int task = Cell(row, fcTaskNumber).toInt();
  if (FAdder)
    FAdder->RemoveTask(task - 1);
  {
    // The emptied selection is no selection change the list reacts to; the
    // first row is selected below.
    const QSignalBlocker quiet(FFiles);
    FFiles->removeRow(row);
    FFiles->clearSelection();
  }
  FIO1.erase(FIO1.begin() + row);
  FOO1.erase(FOO1.begin() + row);
  for (int r = 0; r < FFiles->rowCount(); ++r) {
    const int number = Cell(r, fcTaskNumber).toInt();
    if (number > task)
      SetCell(r, fcTaskNumber, QString::number(number - 1));
  }
  const bool rowsLeft = FFiles->rowCount() > 0;
  SetRowControlsEnabled(rowsLeft);
  if (rowsLeft) {
    SelectRow(0);
    FocusFileList();
  } else {
    ShowEmptyPicture(true);
    ResetPreviewPosition();
  }
}

void TForm1::btnClearClick() {
  if (FAdder)
    FAdder->ClearTasks();
  {
    const QSignalBlocker quiet(FFiles);
    FFiles->setRowCount(0);
  }
  SetAddControlsEnabled(true);
  SetRowControlsEnabled(false);
  FBatchStatus->clear();
  Button15Click();
  ShowEmptyPicture(true);
  ResetPreviewPosition();
}

// ---------------------------------------------------------------- moving

void TForm1::ExchangeRows(int ARow, int ANeighbour) {
  {
    const QSignalBlocker quiet(FFiles);
    for (int c = 0; c < fcColumnCount; ++c) {
      const QString text = Cell(ARow, c);
      SetCell(ARow, c, Cell(ANeighbour, c));
      SetCell(ANeighbour, c, text);
    }
    QTableWidgetItem *a = FFiles->item(ARow, fcInputFile), *b = FFiles->item(ANeighbour, fcInputFile);
    a->setToolTip(Cell(ARow, fcInputFile));
    b->setToolTip(Cell(ANeighbour, fcInputFile));
    // The row's identity and its converted mark go with its file.
    RowId(ARow);
    RowId(ANeighbour);
    for (int role : {int(Qt::UserRole), Qt::UserRole + 1}) {
      const QVariant data = a->data(role);
      a->setData(role, b->data(role));
      b->setData(role, data);
    }
  }
  std::swap(FIO1[ARow], FIO1[ANeighbour]);
  std::swap(FOO1[ARow], FOO1[ANeighbour]);
  SelectRow(ANeighbour);
  FocusFileList();
}

void TForm1::MoveUpClick() {
  const int row = SelectedRow();
  if (row > 0)
    ExchangeRows(row, row - 1);
}

void TForm1::MoveDownClick() {
  const int row = SelectedRow();
  if (row >= 0 && row < FFiles->rowCount() - 1)
    ExchangeRows(row, row + 1);
}

// ---------------------------------------------------------------- renaming

void TForm1::RenameClick() {
  const int row = SelectedRow();
  if (row < 0) {
    Message(QStringLiteral("请先选中您需要重命名的项目！"));
    return;
  }
  StartRename(row);
}

bool TForm1::CanRename() const { return FBtnRename->isEnabled(); }

void TForm1::StartRename(int ARow) {
  // Over column 3 where it is now, also when the list was scrolled sideways.
  FFiles->scrollToItem(FFiles->item(ARow, fcOutputFile));
  const int left = FFiles->x() + FFiles->viewport()->x() + FFiles->columnViewportPosition(fcOutputFile);
  const int top = FFiles->y() + FFiles->viewport()->y() + FFiles->rowViewportPosition(ARow);
  FEdt->setGeometry(left, top, FFiles->columnWidth(fcOutputFile), FFiles->rowHeight(ARow));
  const std::string name = Cell(ARow, fcOutputFile).toStdString();
  FEdt->setText(QString::fromStdString(name.substr(0, name.size() - FileExtPart(name).size())));
  FRenaming = true;
  FEdt->show();
  FEdt->raise();
  FEdt->setFocus();
  FEdt->selectAll();
}

void TForm1::edtExit() {
  if (!FRenaming)
    return;
  // An empty name changes nothing and leaves the editor open.
  if (FEdt->text().isEmpty())
    return;
  FRenaming = false;
  const int row = SelectedRow();
  if (row >= 0) {
    const std::string ext = RenameExtensionOfTitle(FFormats->currentText().toStdString());
    SetCell(row, fcOutputFile, FEdt->text() + QString::fromStdString(ext));
    FOO1[row].FileName = (FOutputFolder->text() + '/' + Cell(row, fcOutputFile)).toStdString();
  }
  FEdt->hide();
}

// ---------------------------------------------------------------- selecting

void TForm1::lvFilesSelectionChanged() {
  const int row = SelectedRow();
  if (row < 0)
    return;
  // A row whose columns do not hold what they should (not a number, a list
  // position that does not exist) restores nothing; the product ignores it
  // the same way.
  try {
    const TFormatPosition position = SplitRowCategoryNumber(StrToInt(Cell(row, fcFormatCode).toStdString()));
    const std::array<int32_t, PresetKindCount> presets =
        ParseChoiceCode(Cell(row, fcPresetChoices).toStdString());
    FormatAt(position.CategoryIndex, position.FormatIndex); // raises for a position outside the lists

    // Setting the two lists runs their change handling even when they
    // already show these entries.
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

    for (TPresetKind kind : {pkResolution, pkVideoBitrate, pkAudioBitrate, pkScaling, pkFrameRate, pkSampleRate}) {
      QComboBox *list = PresetList(kind);
      const QString before = list->currentText();
      {
        const QSignalBlocker quiet(list);
        list->setCurrentIndex(presets[kind] < list->count() ? presets[kind] : -1);
      }
      if (list->currentText() != before)
        PresetListChange(kind);
    }

    // The format's change wrote the format's own values into the row; the
    // row converts with what the panel shows now.
    WriteProfileToRow(row);
    if (FListsLocked)
      Button22Click();

    FSlider->setValue(0);
    FPlayerFileName = Cell(row, fcInputFile);
    Button31Click();
  } catch (const Exception &) {
  }
}
