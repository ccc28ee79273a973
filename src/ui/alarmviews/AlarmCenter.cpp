#include "alarmviews/AlarmCenter.h"

#include "alarm/AlarmCondition.h"

#include <QUuid>

#include <QEvent>
#include <QHostInfo>
#include <QMenu>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include "alarmviews/AlarmJournalView.h"
#include "alarm/AlarmCondition.h"
#include "alarm/AlarmSettings.h"
#include "alarmviews/AlarmTray.h"
#include "alarmviews/QtAlarmSoundPlayer.h"
#include "alarm/SharedJournal.h"
#include "app/Deployment.h"
#include "app/AppContext.h"
#include "app/Globals.h"
#include "app/Session.h"
#include "net/ApiService.h"
#include "device/DeviceStore.h"
#include "event/EventBus.h"
#include "fleet/FleetModel.h"
#include "push/PushController.h"
#include "report/IncidentReport.h"
#include "reportviews/ReportOutput.h"

namespace {
// The context is wired once, by main() or a test's fixture: a service it
// lacks is a mistake there, said at once rather than covered by a global.
template <class Service>
Service &required(Service *service, const char *name)
{
    if (!service)
        qFatal("AlarmCenter: the context has no %s", name);
    return *service;
}

void tell(QWidget *window, const QString &text)
{
    SnackBarRequest request;
    request.text = text;
    globals::showSnackBar(request, window);
}
} // namespace

AlarmCenter::AlarmCenter(const AppContext &context, QWidget *window, QString journalDirectory)
    : QObject(window), _window(window), _journal(std::move(journalDirectory)), _recovery(_journal, _annunciator),
      _player(new QtAlarmSoundPlayer(this))
{
    setObjectName(QStringLiteral("alarmCenter"));
    Session &session = required(context.session, "session");
    EventBus &bus = required(context.bus, "event bus");
    DeviceStore *devices = &required(context.devices, "device store");
    ApiService *api = &required(context.api, "API service");

    _annunciator.setConsoleName(QHostInfo::localHostName());
    // "一号机房温湿度 (2)" rather than a bare number in the menu and journal.
    _annunciator.setLabeler([devices](const AlarmSubject &subject) -> QString {
        if (subject.isHost())
            return globals::tr(QStringLiteral("动环主机 %1"), QStringLiteral("Host %1")).arg(subject.address);
        if (subject.byAddress())
            return globals::tr(QStringLiteral("地址 %1（消息无设备编号）"), QStringLiteral("Address %1 (no device id in the message)"))
                .arg(subject.address);
        const qsizetype i = devices->indexOf(subject.deviceId);
        const QString name = i < 0 ? QString() : devices->at(i).deviceDetail.name.trimmed();
        const QString address = i < 0 || subject.address != QLatin1String("unknown")
                                    ? subject.address
                                    : devices->at(i).deviceDetail.address;
        if (name.isEmpty())
            return subject.deviceId + QStringLiteral(" (") + address + QLatin1Char(')');
        return name + QStringLiteral(" (") + address + QLatin1Char(')');
    });
    // The device's type names a condition the host's text leaves open.
    _annunciator.setDeviceTyper([devices](const QString &deviceId) -> QString {
        const qsizetype i = devices->indexOf(deviceId);
        return i < 0 ? QString() : devices->at(i).deviceDetail.productId;
    });
    _annunciator.setJournal(&_journal);
    // Alarms the host logged while the push link was down come from its
    // alarm log, over whatever route reaches the host now.
    _api = api;
    _devices = devices;
    _storage = context.storage;
    _recovery.setFetcher([api](report::AlarmLogQuery query) -> QCoro::Task<report::RowsPage> {
        report::ReportApi reportApi(*api);
        co_return co_await reportApi.readHistoricalAlarmData(query);
    });
    // A control room's consoles share one journal and its acknowledgements.
    if (const QString shared = required(context.deployment, "deployment").settings().journalDatabase; !shared.isEmpty())
        shareJournal(*context.secrets, &_journal, shared);
    _annunciator.setSoundPlayer(_player);
    _annunciator.listen(bus);
    _ages.listen(bus);
    _tray = new AlarmTray(_annunciator, this);
    applySettings();
    switchHost(session.lanIp());
    // A cloud gateway's alarms are filed under the route's LAN address: the
    // fleet view counts them there while another host is shown.
    if (_storage)
        fleet::rememberCloudRoute(*_storage, session.route());

    // Another host: its own journal, and alarms of the previous one are not
    // this host's to acknowledge. Another channel or gateway to the same
    // host changes nothing: the push socket still talks to it.
    connect(&session, &Session::routeChanged, this, [this, &session](quint64, const Route &) {
        if (_storage)
            fleet::rememberCloudRoute(*_storage, session.route());
        if (session.lanIp() != _host)
            switchHost(session.lanIp());
    });

    // A device the fetched list shows in alarm is not pushed again until it
    // changes: announce it now.
    QPointer<DeviceStore> store(devices);
    connect(devices, &DeviceStore::listReplaced, this, [this, store] {
        if (!store)
            return;
        for (qsizetype i = 0; i < store->size(); ++i)
            _annunciator.observeListedDevice(store->at(i));
    });

    connect(_tray, &AlarmTray::journalRequested, this, &AlarmCenter::openJournalView);
    connect(_tray, &AlarmTray::showWindowRequested, this, [this] {
        _window->showNormal();
        _window->raise();
        _window->activateWindow();
    });
    connect(_tray, &AlarmTray::notificationClicked, this, [this] {
        _window->showNormal();
        _window->raise();
        _window->activateWindow();
        emit alarmsRequested();
    });
    connect(_tray, &AlarmTray::soundToggled, this, [this](bool on) {
        AlarmSettings s = AlarmSettings::load(*_storage);
        s.soundEnabled = on;
        s.save(*_storage);
    });

    // The title carries the count and any reason alarms go unheard or
    // unkept; the window keeps setting its own title and this adds to it.
    _baseTitle = _window->windowTitle();
    _window->installEventFilter(this);
    connect(&_annunciator, &AlarmAnnunciator::countChanged, this, &AlarmCenter::updateTitle);
    connect(&_annunciator, &AlarmAnnunciator::silenceChanged, this, &AlarmCenter::updateTitle);
    connect(&_journal, &AlarmJournal::healthChanged, this, &AlarmCenter::updateTitle);
    connect(&globals::languageNotifier(), &LanguageNotifier::languageChanged, this, &AlarmCenter::updateTitle);

    auto *ageTick = new QTimer(this);
    ageTick->setInterval(30 * 1000);
    connect(ageTick, &QTimer::timeout, this, &AlarmCenter::cardsShouldLook);
    ageTick->start();

    // New rows reach an open journal view without the operator asking.
    auto *reload = new QTimer(this);
    reload->setSingleShot(true);
    reload->setInterval(1000);
    connect(reload, &QTimer::timeout, this, [this] {
        if (_view && _view->isVisible())
            _view->reload();
    });
    connect(&_journal, &AlarmJournal::batchWritten, reload, [reload] {
        if (!reload->isActive())
            reload->start();
    });
    updateTitle();
}

AlarmCenter::~AlarmCenter()
{
    if (_window)
        _window->removeEventFilter(this);
    delete _view;
    _annunciator.setSoundPlayer(nullptr);
}

QString AlarmCenter::journalKeyFor(const QString &lanIp)
{
    return fleet::journalKeyFor(lanIp);
}

void AlarmCenter::switchHost(const QString &host)
{
    _host = host;
    // The previous host's alarms go, then the journal of this one says
    // which of its alarms are open: the tracked set is read back from it.
    _annunciator.reset();
    _annunciator.setHost(host);
    _journal.open(journalKeyFor(host));
    _recovery.setHost(host);
    _ages.reset();
    _ages.setHost(host);
    emit cardsShouldLook();
    if (_view)
        _view->reload();
}

void AlarmCenter::watchPush(PushController &push)
{
    connect(&push, &PushController::linkLost, this, [this](const QString &reason) {
        _annunciator.raiseLinkLost(reason);
        _recovery.linkDown();
        _ages.setLinkDown(true);
        emit cardsShouldLook();
    });
    connect(&push, &PushController::connectedChanged, this, [this](bool connected) {
        if (!connected)
            return;
        _annunciator.clearLinkLost();
        _recovery.linkUp();
        _ages.setLinkDown(false);
        emit cardsShouldLook();
    });
    // Pushes the console had no room for are a hole in what it heard: a row
    // says how many, when and why, and counts until acknowledged.
    connect(&push, &PushController::messagesDropped, this,
            [this](int count, qint64 firstMs, qint64 lastMs, const QString &host, const QString &reason) {
                JournalEntry row;
                row.time = QDateTime::fromMSecsSinceEpoch(firstMs);
                row.lastTime = QDateTime::fromMSecsSinceEpoch(lastMs);
                row.device = globals::tr(QStringLiteral("动环主机 %1"), QStringLiteral("Host %1")).arg(host);
                row.kind = AlarmKind::Link;
                row.event = JournalEvent::Raised;
                row.origin = JournalOrigin::Gap;
                row.condition = QLatin1String(alarmcondition::Lost);
                row.episode = QStringLiteral("gap-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
                const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
                row.message = globals::tr(QStringLiteral("推送消息过多未能处理，丢弃 %1 条（%2 至 %3）：%4"),
                                          QStringLiteral("Too many pushed messages: %1 dropped (%2 to %3): %4"))
                                  .arg(count)
                                  .arg(row.time.toString(format), row.lastTime.toString(format), reason);
                _journal.append(row);
                if (host == _host || host.isEmpty())
                    _annunciator.trackGap(row);
            });
    // Push switched off on purpose: no link is expected, none is lost.
    connect(&push, &PushController::pushEnabledChanged, this, [this](bool enabled) {
        if (enabled)
            return;
        // No alarm for it, but no alarm reaches us either: what the host
        // logs meanwhile is fetched once push is back.
        _recovery.linkDown();
        _annunciator.clearLinkLost();
        _ages.setLinkDown(false);
        emit cardsShouldLook();
    });
}

AlarmJournalView *AlarmCenter::journalView() const
{
    return _view;
}

void AlarmCenter::setSoundPlayer(AlarmSoundPlayer *player)
{
    _annunciator.setSoundPlayer(player ? player : _player);
}

bool AlarmCenter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _window && event->type() == QEvent::WindowTitleChange && _window->windowTitle() != _shownTitle) {
        _baseTitle = _window->windowTitle();
        updateTitle();
    }
    return QObject::eventFilter(watched, event);
}

QString AlarmCenter::problemText() const
{
    QStringList problems;
    if (_annunciator.unacknowledgedCount() > 0)
        if (const QString silence = _annunciator.silenceText(); !silence.isEmpty())
            problems << silence;
    if (_journal.trouble() == AlarmJournal::Trouble::SharedUnreachable)
        problems << globals::tr(QStringLiteral("共享报警日志不可达，报警暂存本机"),
                                QStringLiteral("Shared alarm journal unreachable: alarms kept on this console"));
    else if (!_journal.isHealthy())
        problems << globals::tr(QStringLiteral("报警日志未能写入"), QStringLiteral("Alarm journal not being written"));
    return problems.join(QStringLiteral(" · "));
}

void AlarmCenter::updateTitle()
{
    const QString problem = problemText();
    _shownTitle = AlarmTray::titleWithCount(_baseTitle, _annunciator.unacknowledgedCount(), problem);
    if (_window->windowTitle() != _shownTitle)
        _window->setWindowTitle(_shownTitle);
    _tray->setProblem(problem);
    emit statusChanged(_annunciator.unacknowledgedCount(), problem);
}

void AlarmCenter::applySettings()
{
    const AlarmSettings s = AlarmSettings::load(*_storage);
    _annunciator.setSoundEnabled(s.soundEnabled);
    _ages.setThresholdSeconds(qint64(s.staleMinutes) * 60);
    _tray->refresh();
    if (_view)
        _view->showSettings(s);
    emit cardsShouldLook();
}

void AlarmCenter::showAlarmMenu(const QPoint &globalPos)
{
    _tray->refresh();
    _tray->menu()->popup(globalPos);
}

void AlarmCenter::openJournalView()
{
    if (!_view) {
        _view = new AlarmJournalView(_journal, *_storage);
        _view->setAttribute(Qt::WA_DeleteOnClose);
        _view->resize(1000, 600);
        connect(_view, &AlarmJournalView::settingsChanged, this, &AlarmCenter::applySettings);
        connect(_view, &AlarmJournalView::incidentRequested, this, [this](const JournalEntry &alarm) {
            openIncident(alarm.deviceId, alarm.time, alarm.message, alarm.episode);
        });
    }
    _view->reload();
    _view->show();
    _view->raise();
    _view->activateWindow();
}

void AlarmCenter::openIncidentForDevice(const QString &deviceId)
{
    // The newest of the device's alarms the console tracks.
    std::optional<Alarm> newest;
    for (const Alarm &a : _annunciator.alarms())
        if (a.subject.deviceId == deviceId && a.kind != AlarmKind::Link && (!newest || a.raisedAt > newest->raisedAt))
            newest = a;
    if (!newest) {
        tell(_window, globals::tr(QStringLiteral("该设备没有报警"), QStringLiteral("This device has no alarm")));
        return;
    }
    openIncident(deviceId, newest->raisedAt, newest->message, newest->episode);
}

void AlarmCenter::openIncident(const QString &deviceId, const QDateTime &at, const QString &message,
                               const QString &episode)
{
    JournalFilter filter;
    filter.limit = 0;
    if (!episode.isEmpty()) {
        filter.episode = episode;
    } else {
        filter.deviceId = deviceId;
        filter.from = at.addSecs(-60);
        filter.to = at.addSecs(60);
    }
    QPointer<AlarmCenter> self(this);
    _journal.query(filter, [self, deviceId, at, message](const JournalPage &page) {
        if (self)
            self->writeIncident(deviceId, at, message, report::pickTrail(page.rows, at, message));
    });
}

QCoro::Task<> AlarmCenter::writeIncident(QString deviceId, QDateTime at, QString message, QList<JournalEntry> trail)
{
    QPointer<AlarmCenter> self(this);
    const qsizetype index = _devices ? _devices->indexOf(deviceId) : -1;
    if (index < 0) {
        tell(_window, globals::tr(QStringLiteral("设备不在当前设备列表中"), QStringLiteral("The device is not in the current list")));
        emit incidentWritten(QString());
        co_return;
    }
    report::IncidentRequest request;
    request.device = _devices->at(index);
    request.at = at;
    request.message = message;
    request.trail = trail;
    request.hostAddress = _host;
    tell(_window, globals::tr(QStringLiteral("正在生成事件报告…"), QStringLiteral("Making the incident report…")));
    const report::IncidentDocument document = co_await report::collectIncident(*_api, request);
    if (!self)
        co_return;
    const QString path = reportoutput::saveIncident(_window, document);
    emit incidentWritten(path);
}
