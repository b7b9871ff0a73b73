// TForm1: composition, creation sequence, settings and the windows it opens.
#include "ui/main_window.h"

#include "catalogue/categories.h"
#include "jobs/job_manager.h"
#include "ui/about_window.h"
#include "ui/office_combo.h"
#include "ui/options_window.h"
#include "ui/pictures.h"
#include "ui/product.h"
#include "frontend/settings_paths.h"
#include "ui/skins.h"
#include "ui/path_delegate.h"
#include "ui/power_off_countdown.h"
#include "ui/system_actions.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QSaveFile>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTableWidget>
#include <QToolButton>

namespace {

// The client area below the menu bar.
constexpr int ClientWidth = 806;
// The central widget is fixed at ClientWidth × ClientHeight. The window adds the menu bar's height
// on top, and the hidden diagnostics panel is placed at y = ClientHeight, outside the visible
// area.
constexpr int ClientHeight = 541;

// Settings sections: OutPath holds the key "OutPath", Skin holds "SetSkin", and SnapShot holds
// "Dir" and "Picture".
const QString OutPathSection = QStringLiteral("OutPath");
const QString SkinSection = QStringLiteral("Skin");
const QString SnapShotSection = QStringLiteral("SnapShot");

// Returns the same pointer with its type kept, so a widget can be created and named in one
// expression. Object names are also what FillScreenChoices lists.
template <typename T> T *Named(T *AWidget, const char *AName) {
  AWidget->setObjectName(QString::fromLatin1(AName));
  return AWidget;
}

QLabel *Caption(QWidget *AParent, const char *AName, const QString &AText, const QRect &AGeometry) {
  auto *label = Named(new QLabel(AText, AParent), AName);
  label->setGeometry(AGeometry);
  return label;
}

// APlace is a slot in the toolbar: slot n sits at x = 6 + 70·n, so slot 0 is at 6 and slot 7 at
// 496. Buttons are 66 wide, which leaves 4 px between neighbours.
QToolButton *ToolbarButton(QWidget *AParent, const char *AName, const QString &AText, TToolbarPicture APicture,
                           int APlace) {
  auto *button = Named(new QToolButton(AParent), AName);
  button->setText(AText);
  button->setIcon(ToolbarIcon(APicture));
  button->setIconSize(QSize(32, 32));
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  button->setAutoRaise(true);
  button->setGeometry(6 + APlace * 70, 3, 66, 56);
  // Reachable with Tab; a click leaves the focus where it was.
  button->setFocusPolicy(Qt::TabFocus);
  return button;
}

// An icon-only 16 px button whose hint shows as its tooltip; the caller supplies the position.
QToolButton *SmallButton(QWidget *AParent, const char *AName, const QString &AHint, TButtonPicture APicture,
                         const QRect &AGeometry) {
  auto *button = Named(new QToolButton(AParent), AName);
  button->setIcon(ButtonIcon(APicture));
  button->setIconSize(QSize(16, 16));
  button->setToolTip(AHint);
  button->setGeometry(AGeometry);
  return button;
}

} // namespace

// The job manager is made in the initializer list, before any widget, so everything below can use
// it. The widgets are built before CreateConversionControl and the other Create calls that follow
// them. FormCreate then loads the settings into those widgets. FillScreenChoices runs last because
// it lists every named child of the central widget.
TForm1::TForm1(const TMainWindowSetup &ASetup, QWidget *AParent)
    : QMainWindow(AParent), FSetup(ASetup), FSettings(ASetup.SettingsPath), FVantro(std::make_unique<TJobManager>()) {
  setObjectName(QStringLiteral("TForm1"));
  setWindowTitle(ProductTitle);
  setWindowIcon(ApplicationIcon());
  // Fixed size, minimise but no maximise.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

  FLogger = std::make_unique<TFFLogger>();
  // The callback captures this. It is cleared again in closeEvent and in the destructor, so the
  // logger never calls into a window that is being torn down.
  FLogger->SetOnLog([this](TObject *Sender, uint32_t AThreadID, TLogLevel ALogLevel, const std::string &ALogMsg) {
    FFLoggerLog(Sender, AThreadID, ALogLevel, ALogMsg);
  });

  CreateMenus();
  auto *central = Named(new QWidget(this), "TForm1Central");
  central->setFixedSize(ClientWidth, ClientHeight);
  setCentralWidget(central);
  CreateToolbar(central);
  CreateFileList(central);
  CreatePreviewPanel(central);
  CreateOutputPanel(central);
  CreatePresetPanel(central);
  CreateSubtitleChoice(); // below the preset lists, in their panel
  CreateDiagnostics(central);
  // The window's fixed height is the client height plus the menu bar's preferred height.
  setFixedSize(ClientWidth, ClientHeight + menuBar()->sizeHint().height());

  // The states at start: nothing to remove, clear, rename or convert yet.
  SetRowControlsEnabled(false);
  // Nothing is running at start, so stop, pause and resume are disabled, both as buttons and as
  // menu actions.
  for (QWidget *w : {static_cast<QWidget *>(FBtnStop), static_cast<QWidget *>(FBtnPause),
                     static_cast<QWidget *>(FBtnResume)})
    w->setEnabled(false);
  for (QAction *a : {FMenuStop, FMenuPause, FMenuResume})
    a->setEnabled(false);
  // Pause and Resume share toolbar slot 5; Pause is the one shown at start.
  FBtnResume->hide();
  ShowEmptyPicture(true);

  CreateConversionControl();
  CreateKeyboard();
  CreateDropTarget();
  CreateListKeeper();
  CreatePlayer();
  FormCreate();
  FillScreenChoices(central);
  FSliderDownUp = QStringLiteral("UP");
}

TForm1::~TForm1() {
  // A normal end: the next start has no list to offer.
  ForgetList();
  // The player and the job manager go first, while everything their
  // handlers touch is whole.
  DetachPlayer();
  FVURadori.reset();
  // Set before the job manager is destroyed, the same order closeEvent uses before its Stop call.
  FDetached = true;
  FVantro.reset();
  // The callback still captures this, so it is removed before the rest of the window goes.
  if (FLogger)
    FLogger->SetOnLog(nullptr);
}

// The steps run in order: Button15Click clears FIO1 and FOO1, then the output folder is loaded,
// the open-dialog specs are built, and the skin is read and applied. The category index is set
// with signals blocked, so bsSkinOfficeComboBox2Change does not fire. Button2Click then runs once,
// explicitly.
void TForm1::FormCreate() {
  Button15Click();
  Button17Click();
  Button21Click();
  Button3Click();
  // The category list starts on "通用音频".
  FCategories->blockSignals(true);
  FCategories->setCurrentIndex(DefaultCategoryIndex);
  FCategories->blockSignals(false);
  Button2Click();
}

void TForm1::SetAboutWindow(TForm2 *AForm) { FAbout = AForm; }

// A null window is accepted; ShowOptions checks for null before opening. When a window is given,
// the job manager's preview setting follows its check box from now on.
void TForm1::SetOptionsWindow(TForm5 *AForm) {
  FOptions = AForm;
  // "转换时进行实时视频预览" drives the job manager's previewer at once.
  if (FOptions) {
    FVantro->SetPreview(FOptions->ShowPreview());
    connect(FOptions, &TForm5::ShowPreviewChanged, this, [this](bool AOn) { FVantro->SetPreview(AOn); });
  }
}

void TForm1::SetFileAdder(IFileAdder *AAdder) { FAdder = AAdder; }

// ---------------------------------------------------------------- composition

void TForm1::CreateMenus() {
  QMenuBar *bar = menuBar();
  bar->setObjectName(QStringLiteral("MainMenu"));
  // A null AOperation leaves the action unconnected, so the caller wires it itself (Exit, and
  // start, stop, pause and resume). A non-null one is a member function called on this.
  auto item = [this](QMenu *AMenu, const char *AName, const QString &AText, void (TForm1::*AOperation)()) {
    QAction *action = AMenu->addAction(AText);
    action->setObjectName(QString::fromLatin1(AName));
    if (AOperation)
      connect(action, &QAction::triggered, this, [this, AOperation] { (this->*AOperation)(); });
    return action;
  };
  QMenu *file = bar->addMenu(QStringLiteral("文件(&F)"));
  file->setObjectName(QStringLiteral("mnuFile"));
  FMenuAddFile = item(file, "mnuAddFile", QStringLiteral("添加一个文件"), &TForm1::btnAddClick);
  FMenuAddFiles = item(file, "mnuAddFiles", QStringLiteral("添加多个文件"), &TForm1::Button8Click);
  FMenuAddFolder = item(file, "mnuAddFolder", QStringLiteral("添加整个目录"), &TForm1::Button12Click);
  file->addSeparator();
  FMenuExit = item(file, "mnuExit", QStringLiteral("退出"), nullptr);
  // Exit goes through close(), so the confirmation in closeEvent also applies to it.
  connect(FMenuExit, &QAction::triggered, this, &QWidget::close);

  QMenu *edit = bar->addMenu(QStringLiteral("编辑(&E)"));
  edit->setObjectName(QStringLiteral("mnuEdit"));
  FMenuMoveUp = item(edit, "mnuMoveUp", QStringLiteral("上移文件"), &TForm1::MoveUpClick);
  FMenuMoveDown = item(edit, "mnuMoveDown", QStringLiteral("下移文件"), &TForm1::MoveDownClick);
  edit->addSeparator();
  FMenuRemove = item(edit, "mnuRemove", QStringLiteral("删除选择"), &TForm1::btnRemoveClick);
  FMenuClear = item(edit, "mnuClear", QStringLiteral("清空文件"), &TForm1::btnClearClick);
  FMenuRename = item(edit, "mnuRename", QStringLiteral("重新命名"), &TForm1::RenameClick);

  // Start, stop, pause and resume belong to the conversion control, which
  // connects them once the job manager is there.
  QMenu *action = bar->addMenu(QStringLiteral("动作(&A)"));
  action->setObjectName(QStringLiteral("mnuAction"));
  FMenuStart = item(action, "mnuStart", QStringLiteral("开始转换"), nullptr);
  FMenuStop = item(action, "mnuStop", QStringLiteral("停止转换"), nullptr);
  FMenuPause = item(action, "mnuPause", QStringLiteral("暂停转换"), nullptr);
  FMenuResume = item(action, "mnuResume", QStringLiteral("继续继续"), nullptr);

  QMenu *tools = bar->addMenu(QStringLiteral("功能(&T)"));
  tools->setObjectName(QStringLiteral("mnuTools"));
  FMenuOptions = item(tools, "mnuOptions", QStringLiteral("转换设置"), &TForm1::ShowOptions);
  FMenuSkin = item(tools, "mnuSkin", QStringLiteral("软件皮肤"), &TForm1::ChooseSkin);
  tools->addSeparator();
  FMenuSaveLog = item(tools, "mnuSaveLog", QStringLiteral("保存日志"), &TForm1::SaveLogClick);

  QMenu *help = bar->addMenu(QStringLiteral("帮助(&H)"));
  help->setObjectName(QStringLiteral("mnuHelp"));
  FMenuHelp = item(help, "mnuHelpSystem", QStringLiteral("帮助系统"), &TForm1::OpenHelp);
  // F1 opens the help page from anywhere in the window.
  FMenuHelp->setShortcut(QKeySequence(Qt::Key_F1));
  FMenuSite = item(help, "mnuSite", QStringLiteral("官方网站"), &TForm1::OpenSite);
  help->addSeparator();
  FMenuAbout = item(help, "mnuAbout", QStringLiteral("关于软件"), &TForm1::ShowAbout);
}

// The bar is 62 px high; the file list panel starts below it, at y 68.
void TForm1::CreateToolbar(QWidget *ACentral) {
  auto *bar = Named(new QWidget(ACentral), "pnlToolbar");
  bar->setGeometry(0, 0, ClientWidth, 62);

  FBtnAdd = ToolbarButton(bar, "btnAdd", QStringLiteral("添加"), TToolbarPicture::Add, 0);
  auto *addMenu = Named(new QMenu(FBtnAdd), "pmAdd");
  auto dropItem = [this, addMenu](const char *AName, const QString &AText, void (TForm1::*AOperation)()) {
    QAction *a = addMenu->addAction(AText);
    a->setObjectName(QString::fromLatin1(AName));
    connect(a, &QAction::triggered, this, [this, AOperation] { (this->*AOperation)(); });
    return a;
  };
  FDropAddFile = dropItem("pmAddFile", QStringLiteral("添加一个文件"), &TForm1::btnAddClick);
  FDropAddFiles = dropItem("pmAddFiles", QStringLiteral("添加多个文件"), &TForm1::Button8Click);
  FDropAddFolder = dropItem("pmAddFolder", QStringLiteral("添加整个目录"), &TForm1::Button12Click);
  FBtnAdd->setMenu(addMenu);
  // The button's main part adds one file. Its arrow opens the same three add choices as the file
  // menu.
  FBtnAdd->setPopupMode(QToolButton::MenuButtonPopup);
  connect(FBtnAdd, &QToolButton::clicked, this, &TForm1::btnAddClick);

  FBtnRemove = ToolbarButton(bar, "btnRemove", QStringLiteral("删除"), TToolbarPicture::Remove, 1);
  connect(FBtnRemove, &QToolButton::clicked, this, &TForm1::btnRemoveClick);
  FBtnClear = ToolbarButton(bar, "btnClear", QStringLiteral("清空"), TToolbarPicture::Clear, 2);
  connect(FBtnClear, &QToolButton::clicked, this, &TForm1::btnClearClick);
  FBtnStart = ToolbarButton(bar, "btnStart", QStringLiteral("开始"), TToolbarPicture::Start, 3);
  FBtnStop = ToolbarButton(bar, "btnStop", QStringLiteral("停止"), TToolbarPicture::Stop, 4);
  // "暂停" and "继续" share one place; one of the two is shown.
  FBtnPause = ToolbarButton(bar, "btnPause", QStringLiteral("暂停"), TToolbarPicture::Pause, 5);
  FBtnResume = ToolbarButton(bar, "btnResume", QStringLiteral("继续"), TToolbarPicture::Resume, 5);
  FBtnOptions = ToolbarButton(bar, "btnOptions", QStringLiteral("选项"), TToolbarPicture::Options, 6);
  connect(FBtnOptions, &QToolButton::clicked, this, &TForm1::ShowOptions);
  FBtnSkin = ToolbarButton(bar, "btnSkin", QStringLiteral("皮肤"), TToolbarPicture::Skin, 7);
  connect(FBtnSkin, &QToolButton::clicked, this, &TForm1::ChooseSkin);

  auto *logo = Named(new QLabel(bar), "imgLogo");
  // The logo is right-aligned: x = 806 − 214 = 592, so it ends at 798, 8 px from the edge.
  logo->setGeometry(ClientWidth - 214, 5, 206, 52);
  logo->setPixmap(LogoPicture(QSize(206, 52)));
}

void TForm1::CreateFileList(QWidget *ACentral) {
  auto *panel = Named(new QWidget(ACentral), "pnlFiles");
  panel->setGeometry(6, 68, 540, 296);

  FFiles = Named(new QTableWidget(0, fcColumnCount, panel), "lvFiles");
  FFiles->setGeometry(0, 0, 540, 266);
  // One caption per column, in the order of the fc column constants. The array is sized by
  // fcColumnCount, so its length must follow that constant.
  static const char *const captions[fcColumnCount] = {
      "输入文件", "视频时间", "文件大小", "输出文件", "转换进度", "",         "当前时间", "转换大小", "视频序号",
      "视频类别", "视频选项", "视频编码", "音频编码", "声音频道", "VideoTag", "FileExt",  "视频分辨率",
      "视频比特率", "视频帧率", "音频比特率", "音频采样率", "视频缩放", "视频能否", "TargetType", "NormType"};
  QStringList headers;
  for (const char *c : captions)
    headers << QString::fromUtf8(c);
  FFiles->setHorizontalHeaderLabels(headers);
  static const int widths[8] = {80, 70, 70, 80, 70, 0, 80, 80};
  // Only columns 0 to 7 are visible, with the widths above. fcFps is also hidden even though it
  // lies in that range. Every column from 8 onward is hidden.
  for (int c = 0; c < fcColumnCount; ++c) {
    if (c < 8 && c != fcFps)
      FFiles->setColumnWidth(c, widths[c]);
    else
      FFiles->setColumnHidden(c, true); // the row's options and the speed: data, not for the eye
  }
  FFiles->verticalHeader()->hide();
  FFiles->verticalHeader()->setDefaultSectionSize(20);
  FFiles->horizontalHeader()->setHighlightSections(false);
  FFiles->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  FFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Single row selection is what lets SelectedRow name at most one row.
  FFiles->setSelectionMode(QAbstractItemView::SingleSelection);
  // Cells are never edited in place; renaming uses the separate FEdt field.
  FFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FFiles->setShowGrid(true);
  FFiles->setWordWrap(false);
  FFiles->setTextElideMode(Qt::ElideMiddle);
  // The input column shows the file's name and shortens its folder.
  FFiles->setItemDelegateForColumn(fcInputFile, new TInputPathDelegate(FFiles));
  connect(FFiles, &QTableWidget::itemSelectionChanged, this, &TForm1::lvFilesSelectionChanged);
  connect(FFiles, &QTableWidget::cellDoubleClicked, this, [this] {
    // Not while renaming is disabled (during and after work): the row
    // would show a name its file never gets.
    const int row = SelectedRow();
    if (row >= 0 && CanRename())
      StartRename(row);
  });

  // The picture lies exactly over the table and shows while the list is empty (ShowEmptyPicture).
  FEmptyPicture = Named(new QLabel(panel), "imgEmpty");
  FEmptyPicture->setGeometry(FFiles->geometry());
  FEmptyPicture->setPixmap(EmptyListPicture(FFiles->size()));

  // The three small buttons sit below the table at y 270, at x 0, 30 and 60.
  FBtnMoveUp = SmallButton(panel, "btnMoveUp", QStringLiteral("上移"), TButtonPicture::MoveUp, QRect(0, 270, 26, 24));
  connect(FBtnMoveUp, &QToolButton::clicked, this, &TForm1::MoveUpClick);
  FBtnMoveDown =
      SmallButton(panel, "btnMoveDown", QStringLiteral("下移"), TButtonPicture::MoveDown, QRect(30, 270, 26, 24));
  connect(FBtnMoveDown, &QToolButton::clicked, this, &TForm1::MoveDownClick);
  FBtnRename =
      SmallButton(panel, "btnRename", QStringLiteral("重命名"), TButtonPicture::Rename, QRect(60, 270, 26, 24));
  connect(FBtnRename, &QToolButton::clicked, this, &TForm1::RenameClick);

  // The rename field stays hidden until StartRename. The event filter ends the edit when the field
  // loses focus.
  FEdt = Named(new QLineEdit(panel), "edt");
  FEdt->hide();
  FEdt->installEventFilter(this);
  // Enter ends the edit the way leaving the field does.
  connect(FEdt, &QLineEdit::returnPressed, this, &TForm1::FocusFileList);
}

void TForm1::CreateOutputPanel(QWidget *ACentral) {
  auto *panel = Named(new QFrame(ACentral), "pnlOutput");
  panel->setGeometry(6, 370, 540, 165);

  Caption(panel, "lblOutputFormat", QStringLiteral("输出格式："), QRect(10, 22, 72, 22));
  FCategories = Named(new TOfficeComboBox(panel), "bsSkinOfficeComboBox2");
  FCategories->setGeometry(82, 10, 150, 46);
  for (const TCategory &c : Categories())
    FCategories->AddEntry(QString::fromUtf8(c.Caption), QStringLiteral("%1种格式").arg(c.FormatCount),
                          CategoryIcon(c.ImageIndex));
  // The drop-down lists are wider than the boxes, so long entries are not cut off.
  FCategories->view()->setMinimumWidth(200);
  connect(FCategories, &QComboBox::currentIndexChanged, this, [this] { bsSkinOfficeComboBox2Change(); });
  FFormats = Named(new TOfficeComboBox(panel), "bsSkinOfficeComboBox1");
  FFormats->setGeometry(238, 10, 294, 46);
  FFormats->view()->setMinimumWidth(440);
  connect(FFormats, &QComboBox::currentIndexChanged, this, [this] { bsSkinOfficeComboBox1Change(); });

  Caption(panel, "lblOutputFolder", QStringLiteral("输出目录："), QRect(10, 70, 72, 24));
  FOutputFolder = Named(new QLineEdit(panel), "Video_OutPut_Folder_Edit");
  FOutputFolder->setGeometry(82, 70, 294, 24);
  // The folder cannot be typed. It changes only through Browse, and a click in it sends focus back
  // to the file list (eventFilter).
  FOutputFolder->setReadOnly(true);
  FOutputFolder->installEventFilter(this);
  FBtnBrowse = Named(new QPushButton(QStringLiteral("浏览"), panel), "btnBrowse");
  FBtnBrowse->setGeometry(382, 70, 70, 24);
  connect(FBtnBrowse, &QPushButton::clicked, this, &TForm1::ChooseOutputFolder);
  FBtnOpenFolder = Named(new QPushButton(QStringLiteral("打开"), panel), "btnOpenFolder");
  FBtnOpenFolder->setGeometry(458, 70, 70, 24);
  connect(FBtnOpenFolder, &QPushButton::clicked, this, &TForm1::Button20Click);
  // The options window also opens from here; the button is kept hidden.
  auto *settings = Named(new QPushButton(QStringLiteral("设置"), panel), "btnSettings");
  settings->setGeometry(458, 104, 70, 24);
  settings->hide();
  connect(settings, &QPushButton::clicked, this, &TForm1::ShowOptions);

  Caption(panel, "lblSiteCaption", QStringLiteral("软件网站："), QRect(10, 106, 72, 22));
  // The href value is not used: linkActivated calls OpenSite, which opens ProductSite.
  QLabel *site = Caption(panel, "lblSiteLink",
                         QStringLiteral("<a href=\"site\" style=\"text-decoration:none\">%1</a>").arg(ProductSite),
                         QRect(82, 106, 300, 22));
  site->setCursor(Qt::PointingHandCursor);
  connect(site, &QLabel::linkActivated, this, &TForm1::OpenSite);
  Caption(panel, "lblHint", QStringLiteral("选中列表中的文件后，可以为它单独选择输出格式和预置选项。"),
          QRect(10, 134, 520, 22));
}

void TForm1::CreatePresetPanel(QWidget *ACentral) {
  auto *panel = Named(new QGroupBox(QStringLiteral("预置选项"), ACentral), "pnlPresets");
  panel->setGeometry(552, 370, 248, 165);
  // Shown top to bottom in this order.
  const TPresetKind order[] = {pkResolution, pkVideoBitrate, pkFrameRate, pkAudioBitrate, pkSampleRate, pkScaling};
  int y = 18;
  for (TPresetKind kind : order) {
    const TPresetKindInfo &info = PresetKindInfo(kind);
    Caption(panel, (std::string("lbl") + info.ControlName).c_str(), QString::fromUtf8(info.Label),
            QRect(8, y, 84, 22));
    auto *list = new QComboBox(panel);
    list->setObjectName(QString::fromLatin1(info.ControlName));
    list->setGeometry(92, y, 148, 22);
    list->setMaxVisibleItems(14);
    // kind is captured by value, so each list reports its own kind to PresetListChange.
    connect(list, &QComboBox::currentIndexChanged, this, [this, kind] { PresetListChange(kind); });
    FPresets[kind] = list;
    y += 24;
  }
}

void TForm1::CreateDiagnostics(QWidget *ACentral) {
  // Controls whose values the window reads but the user never sees.
  auto *panel = Named(new QWidget(ACentral), "pnlDiagnostics");
  panel->setGeometry(0, ClientHeight, ClientWidth, 200);
  panel->hide();
  FLog = Named(new QListWidget(panel), "mmoLog");
  FLog->setGeometry(0, 0, 400, 200);
  // The log's own menu offers the same saving as the tools menu.
  FLog->setContextMenuPolicy(Qt::ActionsContextMenu);
  // FMenuSaveLog must already exist, so CreateMenus has to run before CreateDiagnostics.
  FLog->addAction(FMenuSaveLog);
  FProgressBar = Named(new QProgressBar(panel), "ProgressBar1");
  FProgressBar->setGeometry(410, 0, 200, 20);
  FProgressBar->setValue(0);
  FThreadMode = Named(new QCheckBox(QStringLiteral("多线程"), panel), "chkThreadMode");
  FThreadMode->setGeometry(410, 24, 200, 20);
  FThreadMode->setChecked(true);
  // The player's fixed settings. "Default" leaves the choice of SDL's
  // drivers to SDL (and its environment variables).
  FVideoDriver = Named(new QComboBox(panel), "cboVideoDriver");
  FVideoDriver->setGeometry(410, 48, 120, 20);
  FVideoDriver->addItems({QStringLiteral("Default"), QStringLiteral("DDraw"), QStringLiteral("GDI")});
  FAudioDriver = Named(new QComboBox(panel), "cboAudioDriver");
  FAudioDriver->setGeometry(410, 72, 120, 20);
  FAudioDriver->addItems({QStringLiteral("Default"), QStringLiteral("DSound"), QStringLiteral("waveOut")});
  FOpenPaused = Named(new QCheckBox(QStringLiteral("OpenPaused"), panel), "chkOpenPaused");
  FOpenPaused->setGeometry(540, 48, 120, 20);
  FOpenPaused->setChecked(true);
  FStayOnTop = Named(new QCheckBox(QStringLiteral("StayOnTop"), panel), "chkStayOnTop");
  FStayOnTop->setGeometry(540, 72, 120, 20);
  FScreens = Named(new QComboBox(panel), "cboScreens");
  FScreens->setGeometry(410, 96, 120, 20);
  auto *volume = Named(new QSlider(Qt::Horizontal, panel), "TrackBar2");
  volume->setGeometry(410, 120, 200, 20);
  // The volume ranges from 0 to 128 and starts at full volume.
  volume->setRange(0, 128);
  volume->setValue(128);
  // What the preview's open file holds, and where it is.
  FVideoStreams = Named(new QComboBox(panel), "cboVideoStreams");
  FVideoStreams->setGeometry(620, 0, 120, 20);
  FAudioStreams = Named(new QComboBox(panel), "cboAudioStreams");
  FAudioStreams->setGeometry(620, 24, 120, 20);
  FSubtitleStreams = Named(new QComboBox(panel), "cboSubtitleStreams");
  FSubtitleStreams->setGeometry(620, 48, 120, 20);
  FPositionText = Named(new QLabel(panel), "lblPosition");
  FPositionText->setGeometry(620, 72, 120, 20);
}

void TForm1::FillScreenChoices(QWidget *ACentral) {
  // "Panel6", then the window's own panels in tab (creation) order.
  FScreens->addItem(QStringLiteral("Panel6"));
  // children() is in creation order; unnamed widgets are skipped. Index 0 stays "Panel6".
  for (QObject *child : ACentral->children()) {
    auto *w = qobject_cast<QWidget *>(child);
    if (w && !w->objectName().isEmpty())
      FScreens->addItem(w->objectName());
  }
  FScreens->setCurrentIndex(0);
}

void TForm1::showEvent(QShowEvent *AEvent) {
  // Centred on the desktop when first shown.
  if (!FCentred) {
    if (QScreen *s = screen()) {
      const QRect area = s->availableGeometry();
      // For example, an available area of 1920×1040 has its centre at (959, 519); a frame of
      // 820×600 then lands at (549, 219).
      move(area.center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
    }
    FCentred = true;
  }
  QMainWindow::showEvent(AEvent);
}

bool TForm1::eventFilter(QObject *AWatched, QEvent *AEvent) {
  // The preview and drop filters see each event first; an event either one handles goes no
  // further.
  if (PreviewEventFilter(AWatched, AEvent) || DropEventFilter(AWatched, AEvent))
    return true;
  if (AWatched == FEdt && AEvent->type() == QEvent::FocusOut) {
    // Switching to another program or opening a menu is no end of the edit.
    const Qt::FocusReason reason = static_cast<QFocusEvent *>(AEvent)->reason();
    // Any other loss of focus, such as a click elsewhere or Tab, ends the edit through edtExit.
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
      edtExit();
  }
  else if (AWatched == FOutputFolder && AEvent->type() == QEvent::MouseButtonRelease)
    FocusFileList();
  return QMainWindow::eventFilter(AWatched, AEvent);
}

// True only while a batch is open, the manager is working, and it has not been told to terminate.
// A batch that is already stopping does not count, so closing at that point asks nothing.
bool TForm1::Converting() const { return FBatchOpen && FVantro->Working() && !FVantro->Terminated(); }

void TForm1::QuitOnSignal() {
  // Saves the output folder and the skin first. FQuitting then skips the confirmation in
  // closeEvent.
  Button16Click();
  Button4Click();
  FQuitting = true;
  close();
}

void TForm1::closeEvent(QCloseEvent *AEvent) {
  // Work would be lost: the user says so first.
  if (Converting() && !FQuitting) {
    QMessageBox box(QMessageBox::Question, ProductTitle, QStringLiteral("转换正在进行，确定要退出吗？"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("msgQuitWhileConverting"));
    box.setDefaultButton(QMessageBox::No);
    // Anything but Yes, including closing the box, keeps the window open and the work running.
    if (Dialogs().Exec(box) != QMessageBox::Yes) {
      AEvent->ignore();
      return;
    }
  }
  // The player's handlers first; then the job manager's are detached
  // before the stop, so a close during work runs no after-conversion action.
  DetachPlayer();
  FDetached = true;
  FVantro->Stop(true);
  if (FCountdown)
    FCountdown->close();
  if (FBatchOpen) {
    FBatchOpen = false;
    // An open batch had kept the system awake; closing releases that.
    SystemActions().KeepAwake(false);
  }
  if (FLogger)
    FLogger->SetOnLog(nullptr);
  AEvent->accept();
}

// ---------------------------------------------------------------- log

void TForm1::FFLoggerLog(TObject *, uint32_t AThreadID, TLogLevel ALogLevel, const std::string &ALogMsg) {
  // Produces lines like "#7.2: text" for thread 7 and log level 2.
  Log(QStringLiteral("#%1.%2: %3").arg(AThreadID).arg(static_cast<int>(ALogLevel)).arg(QString::fromStdString(ALogMsg)));
}

// Oldest lines are dropped first. takeItem hands the item back without deleting it, hence the
// delete.
void TForm1::Log(const QString &ALine) {
  FLog->addItem(ALine);
  // Every added file logs several lines: the hidden list keeps the latest
  // ones only, so a batch of any size does not grow it without bound.
  while (FLog->count() > kLogLines)
    delete FLog->takeItem(0);
}

void TForm1::LogText(const std::string &AText) {
  // A text of several lines becomes several log lines, as a memo shows it.
  QString text = QString::fromStdString(AText);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  if (text.endsWith('\n'))
    text.chop(1);
  for (const QString &line : text.split('\n'))
    Log(line);
}

QStringList TForm1::LogLines() const {
  QStringList lines;
  for (int i = 0; i < FLog->count(); ++i)
    lines << FLog->item(i)->text();
  return lines;
}

void TForm1::SaveLogClick() {
  // The proposed name lies in the current output folder; a cancel gives an empty name and nothing
  // is written.
  const QString name = Dialogs().SaveFile(this, QStringLiteral("保存日志"),
                                          FFileOutPutPath + QStringLiteral("/zelvora_log.txt"),
                                          QStringLiteral("文本文件 (*.txt);;所有文件 (*)"));
  if (name.isEmpty())
    return;
  QByteArray text;
  // UTF-8, with each line ended by "\n", including the last.
  for (const QString &line : LogLines())
    text += line.toUtf8() + '\n';
  // Written whole and renamed: a failed save leaves an earlier file as it was.
  QSaveFile file(name);
  // A short write counts as failure. Without commit(), QSaveFile drops its temporary file.
  if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
    Message(QStringLiteral("无法保存日志到“%1”：%2").arg(QDir::toNativeSeparators(name), file.errorString()));
}

void TForm1::Message(const QString &AText) { Dialogs().ShowMessage(this, MessageTitle, AText); }

void TForm1::FocusFileList() { FFiles->setFocus(); }

// ---------------------------------------------------------------- settings

void TForm1::Button15Click() {
  FIO1.clear();
  FOO1.clear();
}

// Keeps the field's text and FFileOutPutPath equal. Button20Click reads the one, and Button16Click
// and SaveLogClick read the other.
void TForm1::MakeOutputFolderCurrent(const QString &AFolder) {
  FOutputFolder->setText(AFolder);
  FOutputFolder->setCursorPosition(0); // a long path shows its beginning
  FFileOutPutPath = AFolder;
}

void TForm1::Button17Click() {
  // A missing settings file is passed on as SettingsAbsent.
  const QString stored = FSettings.Exists() ? FSettings.Read(OutPathSection, QStringLiteral("OutPath")) : SettingsAbsent;
  const TOutputFolderChoice choice = OutputFolderFor(stored.toStdString());
  const QString folder = QString::fromStdString(choice.Folder);
  // Only a default folder is written back; a stored choice is left as it is.
  if (choice.IsDefault)
    FSettings.Write(OutPathSection, QStringLiteral("OutPath"), folder);
  MakeOutputFolderCurrent(folder);
}

void TForm1::Button16Click() {
  // Only an existing folder is stored; any other value leaves the setting unchanged.
  if (QFileInfo(FFileOutPutPath).isDir())
    FSettings.Write(OutPathSection, QStringLiteral("OutPath"), FFileOutPutPath);
}

void TForm1::Button3Click() {
  // On a first run with no settings file, "0" is written and nothing is applied, so FSkinIndex
  // keeps its starting value.
  if (!FSettings.Exists()) {
    FSettings.Write(SkinSection, QStringLiteral("SetSkin"), QStringLiteral("0"));
    return;
  }
  const QString text = FSettings.Read(SkinSection, QStringLiteral("SetSkin"));
  if (text.isEmpty() || text == SettingsAbsent) {
    FSettings.Write(SkinSection, QStringLiteral("SetSkin"), QStringLiteral("0"));
    FSkinIndex = 0;
  } else {
    // A value that is no skin index (hand-edited) shows skin 0 and is left
    // in the file until the user chooses a skin.
    bool number = false;
    const int index = text.toInt(&number);
    // For example, with SkinCount 5, the texts "7", "-1" and "abc" all give skin 0.
    FSkinIndex = number && index >= 0 && index < SkinCount ? index : 0;
  }
  ApplySkin(FSkinIndex);
}

void TForm1::Button4Click() { FSettings.Write(SkinSection, QStringLiteral("SetSkin"), QString::number(FSkinIndex)); }

void TForm1::Button21Click() {
  const QString filter = OpenDialogFilter();
  // The fields are Title, Filter, FilterIndex 1, MultiSelect, FileMustExist and an empty
  // StartFolder. The first spec is single-select, the second multi-select.
  FOpenDialog1 = {QStringLiteral("打开文件"), filter, 1, false, true, {}};
  FOpenDialog2 = {QStringLiteral("打开文件"), filter, 1, true, true, {}};
}

void TForm1::ChooseOutputFolder() {
  const QString folder = Dialogs().ChooseFolder(this, QStringLiteral("选择输出目录"), FFileOutPutPath);
  if (folder.isEmpty() || !QFileInfo(folder).isDir())
    return;
  // Said now, not later as a failure of every file.
  if (!OutputFolderWritableOrSay(folder, QStringLiteral("不能使用这个目录")))
    return;
  // cleanPath turns "/a/b/../c/" into "/a/c". Button16Click then stores it at once.
  MakeOutputFolderCurrent(QDir::cleanPath(folder));
  Button16Click();
  FocusFileList();
}

void TForm1::ChooseSkin() {
  TSkinDialog dialog(FSkinIndex, this);
  // A negative selection leaves the current skin.
  if (Dialogs().Exec(dialog) == QDialog::Accepted && dialog.SelectedSkin() >= 0) {
    FSkinIndex = dialog.SelectedSkin();
    ApplySkin(FSkinIndex);
  }
  // This runs even on cancel, so a hand-edited value that Button3Click left in the file is
  // replaced by the index being shown.
  Button4Click();
}

void TForm1::ShowOptions() {
  // With no options window nothing opens, but focus still returns to the list.
  if (FOptions)
    Dialogs().Exec(*FOptions);
  FocusFileList();
}

void TForm1::ShowAbout() {
  if (FAbout)
    Dialogs().Exec(*FAbout);
}

void TForm1::OpenHelp() {
  // A missing page gets a message naming the full path instead of a failed shell call.
  const QString page = FSetup.AppDir + '/' + HelpFileName;
  if (!QFileInfo(page).isFile()) {
    Message(QStringLiteral("找不到帮助页“%1”。").arg(page));
    return;
  }
  Dialogs().OpenExternal(QUrl::fromLocalFile(page));
}

void TForm1::OpenSite() { Dialogs().OpenExternal(QUrl(ProductSite)); }

void TForm1::Button20Click() {
  // Uses the field's text, which MakeOutputFolderCurrent keeps equal to FFileOutPutPath.
  Dialogs().OpenExternal(QUrl::fromLocalFile(FOutputFolder->text()));
  FocusFileList();
}

// Each call makes sure the folder exists. A stored folder is created if missing and returned.
// Without one, the default folder is created and written to the settings.
QString TForm1::LoadSnapshotFolder() {
  const QString stored =
      FSettings.Exists() ? FSettings.Read(SnapShotSection, QStringLiteral("Dir")) : SettingsAbsent;
  if (!stored.isEmpty() && stored != SettingsAbsent) {
    ForceFolder(stored);
    return stored;
  }
  const QString folder = DefaultSnapshotFolder();
  ForceFolder(folder);
  FSettings.Write(SnapShotSection, QStringLiteral("Dir"), folder);
  return folder;
}

QString TForm1::LoadPictureType() {
  const QString stored =
      FSettings.Exists() ? FSettings.Read(SnapShotSection, QStringLiteral("Picture")) : SettingsAbsent;
  // The action whose data equals the stored value is checked. A missing or unknown value falls
  // back to "BMP", which is then written.
  for (QAction *a : FPictureTypes->actions())
    if (a->data().toString() == stored) {
      a->setChecked(true);
      return stored;
    }
  SetPictureType(QStringLiteral("BMP"));
  return QStringLiteral("BMP");
}

// The type is written first; then the action carrying the same data, if any, is checked.
void TForm1::SetPictureType(const QString &AType) {
  FSettings.Write(SnapShotSection, QStringLiteral("Picture"), AType);
  for (QAction *a : FPictureTypes->actions())
    if (a->data().toString() == AType)
      a->setChecked(true);
}

void TForm1::ChooseSnapshotFolder() {
  // The dialog opens on the current snapshot folder, which LoadSnapshotFolder creates if needed. A
  // cancel or a non-folder changes nothing.
  const QString folder = Dialogs().ChooseFolder(this, QStringLiteral("选择输出目录"), LoadSnapshotFolder());
  if (!folder.isEmpty() && QFileInfo(folder).isDir())
    FSettings.Write(SnapShotSection, QStringLiteral("Dir"), QDir::cleanPath(folder));
}

// Opens the snapshot folder with the shell, creating it first if needed.
void TForm1::OpenSnapshotFolder() { Dialogs().OpenExternal(QUrl::fromLocalFile(LoadSnapshotFolder())); }
