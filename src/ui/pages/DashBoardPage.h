#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/AppContext.h"
#include "screendesign/ComponentEditorModel.h"
#include "screendesign/DashBoardApi.h"
#include "screendesign/ScreenAssets.h"
#include "screendesign/UIConfig.h"

class ComponentEditorView;
class ImageUploadButton;
class QComboBox;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class TabCapsule;

// "数据大屏管理中心": the screens the host shows. Four tabs: the web large
// screen, the HDMI 3D assets (upload, analysis, background, component
// editor), the HDMI layout and the HDMI alarm effects.
class DashBoardPage : public QWidget
{
    Q_OBJECT
public:
    DashBoardPage(AppContext &context, QWidget *parent = nullptr);
    ~DashBoardPage() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    // File dialogs, replaceable so tests need no desktop dialog. The picker
    // gets the allowed extensions and returns a path (nothing when
    // cancelled); the save dialog returns a path (empty when cancelled).
    using PathPicker = std::function<std::optional<QString>(const QStringList &extensions)>;
    using SavePathPicker = std::function<QString()>;
    void setPathPicker(PathPicker picker) { _pickPath = std::move(picker); }
    void setSavePathPicker(SavePathPicker picker) { _pickSavePath = std::move(picker); }
    void setUploadTimeoutMs(int ms) { _uploadTimeoutMs = ms; }
    void setReplaceSettleMs(int ms) { _replaceSettleMs = ms; }

    // --- state, for tests ---
    int currentTab() const { return _tab; }
    void selectTab(int index);
    int layoutNumber() const { return screenassets::layoutNumber(_layoutIndex); }
    bool isUploading() const { return _uploading; }
    bool isUploaded() const { return _uploaded; }
    double progress() const { return _progress; }
    const std::optional<UIConfig> &document() const { return _document; }
    const std::optional<screenassets::PickedFileResult> &selectedFile() const { return _selected; }
    const ComponentEditorModel &editor() const { return _editor; }
    QString lastSavedPath() const { return _lastSavedPath; }
    QString imageBase() const { return _imageBase; }

    // The tab pages (for the lead's merge and for tests).
    QWidget *tabPage(int index) const;

    // Runs the analysis call again (step button 2 does the same).
    void analyze();
    // Whether the page's own read when it opened is over (documentRead).
    bool isDocumentRead() const { return _documentRead; }

signals:
    // The page's own read of the host's document when it opened is over,
    // whatever came of it.
    void documentRead();

private:
    QCoro::Task<void> readDocument();
    // The web large screen tab; its page is built elsewhere.
    QWidget *createWebLargeScreenTab();
    // The HDMI layout tab; its page is built elsewhere.
    QWidget *createLayoutTab();
    QWidget *createAssetsTab();
    QWidget *createAlarmEffectsTab();

    void retranslate();
    void redraw();
    void updateProgress();

    void pickPackage();
    void pickPicture(QString targetId, DashBoardApi::PictureTarget target, std::function<void()> completion);
    std::optional<screenassets::PickedFileResult> pickFile(const QStringList &extensions);
    QCoro::Task<void> uploadFileAll(DashBoardApi::Upload upload, std::function<void()> completion);
    QCoro::Task<void> exportConfiguration();
    void saveExport(const QByteArray &bytes);

    void openCreateDialog();
    QCoro::Task<void> addComponent(ElementViewInfo component);
    QCoro::Task<void> saveComponent(QString componentId, qsizetype position);
    QCoro::Task<void> deleteComponent(QString componentId, QString parentId, qsizetype position);
    void openSensorDialog(const QString &componentId);
    void loadSmokeCache();

    AppContext &_context;
    DashBoardApi _api;
    QString _imageBase;
    PathPicker _pickPath;
    SavePathPicker _pickSavePath;
    int _uploadTimeoutMs = AssetUploader::kDefaultTimeoutMs;
    int _replaceSettleMs = -1;   // tests: instead of the host's own settle time

    int _tab = 0;
    int _layoutIndex = -1;
    std::optional<screenassets::PickedFileResult> _selected;
    bool _uploading = false;
    double _progress = 0.0;
    bool _uploaded = false;
    std::optional<UIConfig> _document;
    bool _documentRead = false;
    ComponentEditorModel _editor;
    QStringList _draft = {QString(), QString(), QString(), QString(), QString()};
    bool _settingsOpen = false;
    QString _lastSavedPath;

    // Widgets
    QLabel *_title = nullptr;
    QList<TabCapsule *> _tabs;
    QStackedWidget *_stack = nullptr;
    QPushButton *_addComponent = nullptr;
    QToolButton *_export = nullptr;
    QToolButton *_saveLayout = nullptr;
    QToolButton *_saveAlarm = nullptr;

    QLabel *_uploadSection = nullptr;
    QLabel *_editorSection = nullptr;
    QWidget *_progressBox = nullptr;
    QProgressBar *_progressBar = nullptr;
    QLabel *_progressText = nullptr;
    ImageUploadButton *_background = nullptr;
    QComboBox *_layoutSelector = nullptr;
    QPushButton *_fileSelector = nullptr;
    QPushButton *_step1 = nullptr;
    QFrame *_connector = nullptr;
    QPushButton *_step2 = nullptr;
    QLabel *_uploadedLine = nullptr;
    QScrollArea *_componentArea = nullptr;
    ComponentEditorView *_componentView = nullptr;

    QToolButton *_settingsHeader = nullptr;
    QWidget *_settingsBody = nullptr;
    QPushButton *_loadCache = nullptr;
    QPushButton *_clearCache = nullptr;
    QLabel *_clearNote = nullptr;

    // Re-applied when the language changes.
    std::vector<std::function<void()>> _texts;
};
