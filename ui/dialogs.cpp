/*
 * Provides the dialog service behind IDialogs: a Qt implementation, a switch that lets another
 * implementation take its place, and the conversion of the product's pipe-separated filter text
 * into Qt name filters. Dialogs() hands out whichever implementation is installed, so callers
 * never hold the Qt one directly. OpenFiles builds its filter list with QtNameFilters and selects
 * the 1-based FilterIndex within it. InstallQtChineseTexts loads Qt's own Chinese translation at
 * most once per process.
 */
#include "ui/dialogs.h"

#include "frontend/open_filters.h"

#include <QDesktopServices>
#include <QDialog>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTranslator>

namespace {

class TQtDialogs final : public IDialogs {
public:
  void ShowMessage(QWidget *AParent, const QString &ATitle, const QString &AText) override {
    QMessageBox::warning(AParent, ATitle, AText, QMessageBox::Ok);
  }

  QStringList OpenFiles(QWidget *AParent, const TOpenDialogSpec &ASpec) override {
    QFileDialog dialog(AParent, ASpec.Title, ASpec.StartFolder);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // MultiSelect wins over FileMustExist; a single-select spec without FileMustExist also accepts
    // a name that does not exist yet.
    dialog.setFileMode(ASpec.MultiSelect ? QFileDialog::ExistingFiles
                                         : (ASpec.FileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile));
    // The long pattern lists would make the filter box unreadable; the
    // descriptions say enough.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    const QStringList filters = QtNameFilters(ASpec.Filter);
    dialog.setNameFilters(filters);
    // An index outside 1..count keeps Qt's default of the first filter; for example, FilterIndex 3
    // with two filters is ignored.
    if (ASpec.FilterIndex >= 1 && ASpec.FilterIndex <= filters.size())
      dialog.selectNameFilter(filters[ASpec.FilterIndex - 1]);
    if (dialog.exec() != QDialog::Accepted)
      return {};
    return dialog.selectedFiles();
  }

  QString ChooseFolder(QWidget *AParent, const QString &ATitle, const QString &AStartFolder) override {
    return QFileDialog::getExistingDirectory(AParent, ATitle, AStartFolder);
  }

  QString SaveFile(QWidget *AParent, const QString &ATitle, const QString &AStartPath,
                   const QString &AFilter) override {
    return QFileDialog::getSaveFileName(AParent, ATitle, AStartPath, AFilter);
  }

  int Exec(QDialog &ADialog) override { return ADialog.exec(); }

  void OpenExternal(const QUrl &AUrl) override { QDesktopServices::openUrl(AUrl); }
};

TQtDialogs QtDialogs;
// Null until SetDialogs names another implementation; Dialogs() then falls back to the static
// QtDialogs.
IDialogs *Installed = nullptr;

} // namespace

IDialogs &Dialogs() { return Installed ? *Installed : QtDialogs; }

void SetDialogs(IDialogs *ADialogs) { Installed = ADialogs; }

QString OpenDialogFilter() { return QString::fromStdString(OpenDialogFilterText()); }

QStringList QtNameFilters(const QString &AFilter) {
  QStringList filters;
  const QStringList parts = AFilter.split('|');
  // Parts are read in description/patterns pairs. The empty part after a final "|" and an unpaired
  // description are dropped. For example, "Video|*.mp4;*.avi|" splits into three parts, giving one
  // filter, "Video (*.mp4 *.avi)".
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString description = parts[i].trimmed();
    // A description that already names its patterns in parentheses would
    // show them twice; Qt reads the patterns from the last parentheses.
    static const QRegularExpression trailingPatterns(QStringLiteral("\\s*[(（][^()（）]*[)）]$"));
    // Both ASCII and full-width parentheses count, so "视频（*.mp4）" becomes "视频" before the patterns
    // are appended.
    description = description.remove(trailingPatterns).trimmed();
    QStringList patterns;
    for (QString pattern : parts[i + 1].split(';', Qt::SkipEmptyParts)) {
      pattern = pattern.trimmed();
      if (pattern == QLatin1String("*.*"))
        pattern = QStringLiteral("*");
      if (!pattern.isEmpty())
        patterns << pattern;
    }
    filters << description + QStringLiteral(" (") + patterns.join(' ') + ')';
  }
  return filters;
}

bool InstallQtChineseTexts() {
  // The static pointer outlives each call, so later calls return true without loading again. The
  // translator's parent is the application object.
  static QTranslator *installed = nullptr;
  if (installed)
    return true;
  auto *texts = new QTranslator(QCoreApplication::instance());
  if (!texts->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(texts)) {
    // On failure nothing stays installed, and a later call tries again.
    delete texts;
    return false;
  }
  installed = texts;
  return true;
}
