// TForm1: input beyond the mouse on buttons: the keys of the file list and
// the window, and files or folders dropped on the list.
#include "ui/main_window.h"

#include "frontend/file_names.h"
#include "ui/product.h"

#include <algorithm>

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QShortcut>
#include <QTableWidget>
#include <QToolButton>

void TForm1::CreateKeyboard() {
  // Tab leaves the list for the next control instead of walking its cells.
  FFiles->setTabKeyNavigation(false);
  const auto listKey = [this](const QKeySequence &AKey, auto AHandler) {
    auto *shortcut = new QShortcut(AKey, FFiles, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, AHandler);
  };
  listKey(QKeySequence(Qt::Key_Delete), [this] {
    if (FBtnRemove->isEnabled() && SelectedRow() >= 0)
      btnRemoveClick();
  });
  listKey(QKeySequence(Qt::Key_F2), [this] {
    if (CanRename() && SelectedRow() >= 0)
      StartRename(SelectedRow());
  });
  for (int key : {Qt::Key_Return, Qt::Key_Enter})
    listKey(QKeySequence(key), [this] {
      if (SelectedRow() >= 0)
        PreviewPlayClick();
    });

  const auto windowKey = [this](const QKeySequence &AKey, auto AHandler) {
    auto *shortcut = new QShortcut(AKey, this, nullptr, nullptr, Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, AHandler);
  };
  // The toolbar's "开始" stays enabled after a stop while the menu item
  // does not, so the key follows the button.
  for (int key : {Qt::Key_Return, Qt::Key_Enter})
    windowKey(QKeySequence(Qt::CTRL | key), [this] {
      if (FBtnStart->isEnabled())
        btnStartClick();
    });
  windowKey(QKeySequence(Qt::Key_Escape), [this] {
    if (FRenaming) {
      // Esc in the rename editor keeps the old name.
      FRenaming = false;
      FEdt->hide();
      FocusFileList();
    } else {
      StopAfterConfirming();
    }
  });
  FMenuAddFiles->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  FMenuAddFolder->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));

  // The selected row stays marked while another control has the focus.
  QPalette palette = FFiles->palette();
  for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
    palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
  FFiles->setPalette(palette);
}

void TForm1::StopAfterConfirming() {
  if (!FBtnStop->isEnabled())
    return;
  QMessageBox box(QMessageBox::Question, ProductTitle, QStringLiteral("确定要停止转换吗？"),
                  QMessageBox::Yes | QMessageBox::No, this);
  box.setObjectName(QStringLiteral("msgStopConversion"));
  box.setDefaultButton(QMessageBox::No);
  if (Dialogs().Exec(box) == QMessageBox::Yes && FBtnStop->isEnabled())
    btnStopClick();
}

// ---------------------------------------------------------------- drag and drop

void TForm1::CreateDropTarget() {
  // The list and the empty-list picture take no drops of their own, so a
  // drop on either reaches their panel.
  QWidget *panel = FFiles->parentWidget();
  panel->setAcceptDrops(true);
  panel->installEventFilter(this);
}

bool TForm1::DropEventFilter(QObject *AWatched, QEvent *AEvent) {
  if (AWatched != FFiles->parentWidget())
    return false;
  switch (AEvent->type()) {
  case QEvent::DragEnter:
  case QEvent::DragMove: {
    auto *drag = static_cast<QDropEvent *>(AEvent);
    if (drag->mimeData()->hasUrls()) {
      drag->acceptProposedAction();
      return true;
    }
    return false;
  }
  case QEvent::Drop: {
    auto *drop = static_cast<QDropEvent *>(AEvent);
    QStringList paths;
    for (const QUrl &url : drop->mimeData()->urls())
      if (url.isLocalFile())
        paths << url.toLocalFile();
    if (paths.isEmpty())
      return false;
    drop->acceptProposedAction();
    AddDropped(paths);
    return true;
  }
  default:
    return false;
  }
}

void TForm1::AddDropped(const QStringList &APaths) {
  // While converting, and after a conversion until the list is cleared,
  // nothing may be added.
  if (!FBtnAdd->isEnabled()) {
    Message(QStringLiteral("正在转换或转换已结束：请先清空列表再添加文件。"));
    return;
  }
  // Files first, then each folder's files, all in natural name order.
  std::vector<std::string> files, folders;
  for (const QString &path : APaths) {
    const QFileInfo info(path);
    if (info.isDir())
      folders.push_back(QDir::cleanPath(path).toStdString());
    else
      files.push_back(path.toStdString());
  }
  std::sort(files.begin(), files.end(), NaturalLess);
  std::sort(folders.begin(), folders.end(), NaturalLess);
  for (const std::string &folder : folders) {
    const std::vector<std::string> listed = GetFilenames(folder, "*.*");
    files.insert(files.end(), listed.begin(), listed.end());
  }
  QStringList ordered;
  for (const std::string &file : files)
    ordered << QString::fromStdString(file);
  RunAdd(akDropped, ordered);
}
