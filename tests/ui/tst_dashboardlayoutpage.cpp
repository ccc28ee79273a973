/*
 * Exercises the HDMI layout tab of DashBoardLayoutPage against a simulated host. The host's
 * HdmiLayoutModule records each layout text it receives and stores one layout per scene. One
 * simulator serves every test; init clears its layouts and call log, resets console state and
 * builds a fresh page on the LAN channel. Tests click tiles, pick a type in the dialog that opens,
 * press scene, save and clear buttons, then compare what the host received, which scene each call
 * named and what the RecordingNotifier captured.
 */
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "TestSupport.h"
#include "app/AppConfig.h"
#include "app/AppContext.h"
#include "modules/HdmiLayoutModule.h"
#include "pages/DashBoardLayoutPage.h"

namespace {
const QString kHost = QStringLiteral("127.0.0.176");
}

// The HDMI layout tab against the simulator: choosing a section's view,
// saving and clearing per scene, and telling the operator about refusals.
class TestDashBoardLayoutPage : public QObject
{
    Q_OBJECT

    std::unique_ptr<HostSimulator> sim;
    // Captures snack notices so tests can check their tone and text; init makes a new one for each
    // test.
    RecordingNotifier *notifier = nullptr;
    AppContext context;
    std::unique_ptr<DashBoardLayoutPage> page;

    hostsim::HdmiLayoutModule *layouts() const { return sim->module<hostsim::HdmiLayoutModule>(); }

    // The type buttons of the open dialog, or an empty list when no dialog is open, so it can be
    // called either way.
    QList<QPushButton *> choices() const
    {
        return page->typeDialog() ? page->typeDialog()->findChildren<QPushButton *>(QStringLiteral("typeChoice"))
                                  : QList<QPushButton *>{};
    }

    // Clicks the section's tile, waits for its dialog, clicks the choice whose sectionType
    // property equals type and waits for the dialog to close. If no choice matches, the test
    // fails.
    void choose(const QString &sectionId, const QString &type)
    {
        QTest::mouseClick(page->tile(sectionId), Qt::LeftButton);
        QTRY_VERIFY(page->typeDialog());
        for (QPushButton *choice : choices()) {
            if (choice->property("sectionType").toString() == type) {
                choice->click();
                QTRY_VERIFY(!page->typeDialog());
                return;
            }
        }
        QFAIL("no such choice");
    }

    // The "deviceId" (the scene) of the last call of `functionId` the host received.
    QJsonValue lastScene(const char *functionId) const
    {
        return sim->lastCallTo(QLatin1String(functionId)).properties.value(QLatin1String("deviceId"));
    }

private slots:
    void initTestCase()
    {
        // Started once for all tests, so any mode a test changes on it has to be put back before
        // that test ends.
        sim = startSimulator(kHost);
        QVERIFY(sim);
    }

    void init()
    {
        resetConsoleState();
        notifier = new RecordingNotifier();
        globals::setNotifier(notifier);
        switchLanIp(kHost);
        switchChannel(QStringLiteral("lan"));
        // Layouts and the call log are cleared instead of restarting the simulator, so each test's
        // received() count starts from zero.
        layouts()->reset();
        sim->clearCalls();
        context = testContext();
        page = std::make_unique<DashBoardLayoutPage>(context, nullptr);
        page->resize(1200, 760);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    }

    void cleanup()
    {
        page.reset();
        globals::setNotifier(nullptr);
    }

    void startsFromTheDefaults()
    {
        QCOMPARE(page->sections(), HdmiLayout::defaultSections());
        QCOMPARE(page->selectedScene(), 0);
        QCOMPARE(page->tile(QStringLiteral("2-2"))->shownType(), QStringLiteral("3D大屏状态"));
        QVERIFY(page->findChild<QPushButton *>(QStringLiteral("scene0"))->isChecked());
    }

    void centreSectionChoiceIsSentAtOnce()
    {
        QTest::mouseClick(page->tile(QStringLiteral("2-2")), Qt::LeftButton);
        QTRY_VERIFY(page->typeDialog());
        QCOMPARE(page->typeDialog()->findChild<QLabel *>(QStringLiteral("dialogTitle"))->text(), QStringLiteral("配置模块：2-2"));
        // The centre section offers only two types.
        QCOMPARE(choices().size(), 2);
        page->typeDialog()->findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
        QTRY_VERIFY(!page->typeDialog());
        QCOMPARE(page->tile(QStringLiteral("2-2"))->shownType(), QStringLiteral("3D大屏状态"));

        // A choice is sent at once, as a one-key JSON object for that section, in a call naming
        // scene 0.
        choose(QStringLiteral("2-2"), QStringLiteral("摄像头矩阵显示"));
        QCOMPARE(page->tile(QStringLiteral("2-2"))->shownType(), QStringLiteral("摄像头矩阵显示"));
        QTRY_COMPARE(layouts()->received().size(), 1);
        QCOMPARE(layouts()->received().last(), QStringLiteral(R"({"2-2":"摄像头矩阵显示"})"));
        QCOMPARE(lastScene("notify_dashboard_layout_item"), QJsonValue(0));
        QVERIFY(notifier->snacks.isEmpty());
    }

    void sideSectionOffersTheTenOthers()
    {
        QTest::mouseClick(page->tile(QStringLiteral("1-3")), Qt::LeftButton);
        QTRY_VERIFY(page->typeDialog());
        QStringList offered;
        for (QPushButton *choice : choices())
            offered.append(choice->property("sectionType").toString());
        QCOMPARE(offered, HdmiLayout::choicesFor(QStringLiteral("1-3")));
        // Side sections offer ten types, in the order HdmiLayout::choicesFor gives them.
        QCOMPARE(offered.size(), 10);
    }

    void englishShowsNamesButSendsChineseValues()
    {
        // Labels follow the language, while choose() and the host keep the Chinese value.
        globals::setLanguage(QStringLiteral("EN"));
        QCOMPARE(page->tile(QStringLiteral("1-1"))->shownType(), QStringLiteral("Smoke & Water Status"));
        QCOMPARE(page->findChild<QPushButton *>(QStringLiteral("saveLayout"))->text(), QStringLiteral("Save Layout"));
        choose(QStringLiteral("1-1"), QStringLiteral("告警天数统计"));
        QCOMPARE(page->tile(QStringLiteral("1-1"))->shownType(), QStringLiteral("Alarm Days Stats"));
        QTRY_COMPARE(layouts()->received().size(), 1);
        QCOMPARE(layouts()->received().last(), QStringLiteral(R"({"1-1":"告警天数统计"})"));
    }

    void warehouseSaveSendsTheWholeMapForSceneOne()
    {
        // Each choice sends one request, so the save below is the third thing received.
        choose(QStringLiteral("1-2"), QStringLiteral("实时湿度走势图"));
        choose(QStringLiteral("2-2"), QStringLiteral("摄像头矩阵显示"));
        page->findChild<QPushButton *>(QStringLiteral("scene1"))->click();
        QCOMPARE(page->selectedScene(), 1);
        QVERIFY(page->findChild<QLabel *>(QStringLiteral("warehouseLayout"))->isVisible());
        page->findChild<QPushButton *>(QStringLiteral("saveLayout"))->click();
        QTRY_COMPARE(layouts()->received().size(), 3);
        QCOMPARE(lastScene("set_dashboard_layout_config"), QJsonValue(1));
        // The last section's own notice and the whole map travel as separate
        // requests: on a loaded machine the host may take them in either order.
        QVERIFY(layouts()->received().contains(HdmiLayout::toJsonText(page->sections())));
        // The host now stores all 11 sections for scene 1, including the earlier choice.
        const QJsonObject stored = layouts()->layout(1);
        QCOMPARE(stored.size(), 11);
        QCOMPARE(stored.value(QStringLiteral("1-2")).toString(), QStringLiteral("实时湿度走势图"));

        // Clearing sends an empty object and empties scene 1 on the host, while the page's tiles
        // keep their types.
        page->findChild<QPushButton *>(QStringLiteral("clearLayout"))->click();
        QTRY_COMPARE(layouts()->received().size(), 4);
        QCOMPARE(layouts()->received().last(), QStringLiteral("{}"));
        QVERIFY(layouts()->layout(1).isEmpty());
        QCOMPARE(page->tile(QStringLiteral("2-2"))->shownType(), QStringLiteral("摄像头矩阵显示"));
    }

    void refusalIsReported()
    {
        // The host's refusal text ends the red notice that follows the choice.
        layouts()->setRefusal(QStringLiteral("screen busy"));
        choose(QStringLiteral("2-3-1"), QStringLiteral("告警天数统计"));
        QTRY_COMPARE(notifier->snacks.size(), 1);
        QCOMPARE(notifier->snacks.at(0).tone, SnackTone::Red);
        QVERIFY(notifier->snacks.at(0).text.startsWith(QStringLiteral("主机未接受布局")));
        QVERIFY(notifier->snacks.at(0).text.endsWith(QStringLiteral("screen busy")));

        // A host that cannot be reached took nothing either.
        layouts()->setRefusal(QString());
        // An unreachable host also yields a red notice; the longer wait gives the request time to
        // fail.
        sim->setHttpMode(HostSimulator::Mode::Unreachable);
        page->findChild<QPushButton *>(QStringLiteral("saveLayout"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(notifier->snacks.size(), 2, 15000);
        QCOMPARE(notifier->snacks.at(1).tone, SnackTone::Red);
        // Put back so later tests, which share this simulator, can reach it.
        sim->setHttpMode(HostSimulator::Mode::Normal);
    }
};

QTEST_MAIN(TestDashBoardLayoutPage)
#include "tst_dashboardlayoutpage.moc"
