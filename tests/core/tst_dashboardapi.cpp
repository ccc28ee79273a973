/*
 * Exercises the data screen client against a simulated host on a fixed loopback address. Each test
 * starts a fresh simulator in init, takes its DashboardModule to stage host behaviour and read
 * back what the host recorded, and builds a DashBoardApi over the shared test API and HTTP
 * services. Uploads go through the local upload helper, which blocks on the coroutine, and
 * analyze() blocks on the callback-based analysis, so every case reads as straight-line code. The
 * package cases depend on a sample archive found through the ENVCONSOLE_TEST_DATA environment
 * variable. cleanup drops the API before the simulator and clears the notifier that init installs.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <qcoro/qcorotask.h>

#include "TestSupport.h"
#include "app/AppConfig.h"
#include "HostSimulator.h"
#include "modules/DashboardModule.h"
#include "modules/ZipArchive.h"
#include "net/ApiService.h"
#include "net/HttpService.h"
#include "net/ReplyValue.h"
#include "screendesign/DashBoardApi.h"
#include "screendesign/ScreenAssets.h"

using hostsim::DashboardModule;

namespace {
// Loopback address the simulator binds to; init also makes it the session's LAN address, so upload
// and image URLs built from the session reach this simulator.
const QString kHost = QStringLiteral("127.0.0.141");

// Reads the sample archive from the test data directory named by the environment variable; with
// the variable unset the path becomes just the root-relative file name.
QByteArray samplePackage()
{
    QFile file(qEnvironmentVariable("ENVCONSOLE_TEST_DATA") + QStringLiteral("/screen_assets_sample.zip"));
    // An unopenable file yields an empty array rather than an error, so callers check isEmpty
    // before relying on the bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

// The data screen protocol against the simulated host: uploads as the host
// receives them, their failures, the analysis and the component calls.
Q_DECLARE_METATYPE(ReplyValue)

class TestDashBoardApi : public QObject
{
    Q_OBJECT
private:
    // Recreated in every init and destroyed in cleanup, so no recorded uploads or staged faults
    // leak from one test into the next.
    std::unique_ptr<HostSimulator> sim;
    // Taken from the simulator in each init; used to stage replies, faults and limits, and to read
    // what the host received.
    DashboardModule *module = nullptr;
    std::unique_ptr<DashBoardApi> api;
    // Plain object passed to analyze as its context; it lives as long as the test object, so it
    // outlives every analysis.
    QObject screen;

    // Sends one multipart upload as the host would receive it and returns the outcome. The default
    // timeout applies unless a test shortens it, as the failure cases do.
    AssetUploader::Outcome upload(const QString &functionId, const QString &properties, const QString &name,
                                  const QByteArray &bytes, int timeoutMs = AssetUploader::kDefaultTimeoutMs)
    {
        // A fresh uploader per call on the shared network manager, so a timeout set here affects
        // only this upload.
        AssetUploader uploader(testHttp().networkAccessManager());
        uploader.setTimeoutMs(timeoutMs);
        // The target URL is derived from the session's LAN address. waitFor runs the event loop
        // until the upload coroutine finishes.
        return QCoro::waitFor(uploader.upload(DashBoardApi::uploadUrl(testSession().lanIp()), functionId, properties, name, bytes));
    }

    // Runs one analysis and waits up to 20 s for its callback. It returns the parsed document, or
    // nullopt when the analysis produced none.
    std::optional<UIConfig> analyze()
    {
        bool done = false;
        DashBoardApi::Analysis result;
        // The callback captures by reference; it stays valid only because the wait below keeps
        // this frame alive until done is set.
        api->analyze(&screen, [&](const DashBoardApi::Analysis &a) {
            result = a;
            done = true;
        });
        // QTRY macros return from the enclosing function on failure, which cannot compile in a
        // function returning optional. Wrapping the macro in a void lambda lets it fail the test
        // and then fall through to return whatever result holds.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(done, 20000); }();
        return result.document;
    }

private slots:
    void init()
    {
        // Order matters: the console state, route and address are set before the simulator and the
        // API are created, so both start against kHost over the LAN.
        resetConsoleState();
        globals::setNotifier(new RecordingNotifier());
        switchLanIp(kHost);
        switchChannel(QStringLiteral("lan"));
        sim = startSimulator(kHost);
        QVERIFY(sim);
        module = sim->module<DashboardModule>();
        QVERIFY(module);
        // Built last, after the session points at the simulator.
        api = std::make_unique<DashBoardApi>(testApi(), testHttp());
    }

    void cleanup()
    {
        // The API goes first, so nothing it owns is still talking to a host that is already gone.
        api.reset();
        sim.reset();
        globals::setNotifier(nullptr);
    }

    // Rows pair a file name with the content type the host must see; the type is chosen from the
    // extension.
    void multipartAsReceived_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        // An upper-case extension still maps to image/png, so the extension is matched without
        // regard to case.
        QTest::newRow("png upper case") << "room1.PNG" << "image/png";
        QTest::newRow("jpeg") << "wall.jpeg" << "image/jpeg";
        QTest::newRow("gif") << "blink.gif" << "image/gif";
        // Extensions without a picture type, here webp and zip, fall back to the generic binary
        // type.
        QTest::newRow("webp") << "room1.webp" << "application/octet-stream";
        QTest::newRow("zip") << "site.zip" << "application/octet-stream";
    }

    void multipartAsReceived()
    {
        QFETCH(QString, name);
        QFETCH(QString, type);
        // Properties for a background replacement on parent id "1" with parent id 1; the same text
        // must reach the host unchanged.
        const QString properties = screenassets::replaceImageProperties(name, QStringLiteral("1"), QStringLiteral("parent"), 1);
        // 3000 filler bytes; only their count is checked on the host side.
        const QByteArray bytes(3000, 'z');
        const auto outcome = upload(DashBoardApi::replaceImageFunction(), properties, name, bytes);
        QVERIFY2(outcome.ok, qPrintable(outcome.error));
        // Exactly one upload recorded, so the helper sends no retry or duplicate.
        QCOMPARE(module->uploads().size(), 1);
        const DashboardModule::Upload got = module->uploads().last();
        // The host records the multipart field names in arrival order: function id, then
        // properties, then the file part.
        QCOMPARE(got.fieldNames, QStringLiteral("FunctionId,Properties,file"));
        // The replace-image function id is sent for every file type, including zip.
        QCOMPARE(got.functionId, QStringLiteral("replace_component_images"));
        QCOMPARE(got.properties, properties);
        QCOMPARE(got.fileName, name);
        QCOMPARE(got.contentType, type.toLatin1());
        QCOMPARE(got.fileBytes, 3000);
    }

    // What each upload sends, and how long the host needs after it.
    void uploadRecords_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("functionId");
        QTest::addColumn<QString>("properties");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<int>("settleMs");
        // Package uploads carry empty JSON properties and need no settle time.
        QTest::newRow("package") << "package" << "site.zip" << "upload_3d_compressed_file" << "{}" << "site.zip" << 0;
        // An empty name falls back to compressed.zip as the file name.
        QTest::newRow("package without a name") << "package" << "" << "upload_3d_compressed_file" << "{}"
                                                << "compressed.zip" << 0;
        // Picture uploads wait 500 ms after sending. Properties take the file name, the target id,
        // parent or child by target, and the numeric parent id.
        QTest::newRow("background") << "background" << "room.png" << "replace_component_images"
                                    << R"({"fileName":"room.png","id":"3","type":"parent","parentId":3})" << "room.png"
                                    << 500;
        QTest::newRow("component picture") << "component" << "ahu.png" << "replace_component_images"
                                           << R"({"fileName":"ahu.png","id":"comp_1","type":"child","parentId":3})"
                                           << "ahu.png" << 500;
    }

    void uploadRecords()
    {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(QString, functionId);
        QFETCH(QString, properties);
        QFETCH(QString, fileName);
        QFETCH(int, settleMs);
        // Picks the builder by the row's kind; background and component differ only in the id and
        // the PictureTarget passed.
        const DashBoardApi::Upload upload =
            kind == QLatin1String("package")      ? DashBoardApi::packageUpload(name)
            : kind == QLatin1String("background") ? DashBoardApi::pictureUpload(name, QStringLiteral("3"),
                                                                                DashBoardApi::PictureTarget::Background, 3)
                                                  : DashBoardApi::pictureUpload(name, QStringLiteral("comp_1"),
                                                                                DashBoardApi::PictureTarget::Component, 3);
        QCOMPARE(upload.functionId, functionId);
        QCOMPARE(upload.properties, properties);
        QCOMPARE(upload.fileName, fileName);
        QCOMPARE(upload.settleMs, settleMs);
        // Checked for every row: a picture's path in the document is its name under images/.
        QCOMPARE(DashBoardApi::picturePath(name), QStringLiteral("images/") + name);
    }

    void uploadFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("holdMs");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QString>("error");
        // Status 0 leaves the host's own answer. A 500 status surfaces as the bare number.
        QTest::newRow("host refuses") << 500 << 0 << DashboardModule::kDefaultMaxUploadBytes << "500";
        // The 500-byte payload passes the 100-byte limit, so the host answers 413, which becomes
        // the error text.
        QTest::newRow("too large for the host") << 0 << 0 << qint64(100) << "413";
        // A silent host: the (shortened) limit ends the wait.
        QTest::newRow("silent host") << 0 << 60000 << DashboardModule::kDefaultMaxUploadBytes << "no answer within 0.4 s";
    }

    void uploadFailures()
    {
        QFETCH(int, status);
        QFETCH(int, holdMs);
        QFETCH(qint64, limit);
        QFETCH(QString, error);
        module->setUploadStatus(status);
        module->setUploadReplyDelayMs(holdMs);
        module->setMaxUploadBytes(limit);
        // The 400 ms timeout is what the silent-host message reports as 0.4 s.
        const auto outcome = upload(DashBoardApi::packageFunction(), QStringLiteral("{}"), QStringLiteral("p.zip"),
                                    QByteArray(500, 'p'), 400);
        QVERIFY(!outcome.ok);
        QCOMPARE(outcome.error, error);
    }

    void packageAnalysedAndChangesKept()
    {
        // An empty array means the sample archive was not found, which fails here before any
        // upload is sent.
        const QByteArray package = samplePackage();
        QVERIFY(!package.isEmpty());
        QVERIFY(upload(DashBoardApi::packageFunction(), QStringLiteral("{}"), QStringLiteral("sample.zip"), package).ok);

        // The expected background, four components and the first one's name, picture, two bound
        // devices and x of 120 all come from the sample archive's contents.
        auto doc = analyze();
        QVERIFY(doc);
        QCOMPARE(doc->backgroundImg, QStringLiteral("images/background.png"));
        QCOMPARE(doc->elementViewInfos.size(), 4);
        const ElementViewInfo first = doc->elementViewInfos.at(0);
        QCOMPARE(first.componentName, QStringLiteral("1号机柜"));
        QCOMPARE(first.imgPath, QStringLiteral("images/rack1.png"));
        QCOMPARE(first.bindDevices.size(), 2);
        QCOMPARE(first.x, 120.0);

        // Pictures are served under the image base.
        const auto picture = QCoro::waitFor(
            testHttp().get(QUrl(DashBoardApi::imageBase(testSession().lanIp()) + first.imgPath), {}, 10000));
        QCOMPARE(picture.status, 200);
        // The body must begin with the PNG file signature, not just carry the right content type.
        QVERIFY(picture.body.startsWith("\x89PNG\r\n\x1a\n"));
        QVERIFY(picture.contentType.startsWith("image/png"));

        // Add, edit, delete: each shows in the next analysis.
        ElementViewInfo added = screenassets::componentFromDraft(QStringLiteral("新组件"), 1, 2, 30, 40, 2);
        QVERIFY(QCoro::waitFor(api->addComponent(added)).isSucceed());
        // A second add with the same component id is rejected, and the list stays at five below.
        QVERIFY(!QCoro::waitFor(api->addComponent(added)).isSucceed());   // same id twice
        doc = analyze();
        QCOMPARE(doc->elementViewInfos.size(), 5);
        // The added component comes back equal to what was sent, placed at the end of the list.
        QCOMPARE(doc->elementViewInfos.last(), added);

        // Edits a copy of the first component taken from the latest analysis, so the save targets
        // a component the host knows.
        ElementViewInfo edited = doc->elementViewInfos.at(0);
        edited.x = 333.5;
        edited.componentName = QStringLiteral("A柜");
        edited.bindDevices.clear();
        // The host answers a save with nothing at all; that is a save.
        const ReplyValue saved = QCoro::waitFor(api->saveComponent(edited));
        QVERIFY(!saved.isError());
        QCOMPARE(saved.textForm(), QString());
        QVERIFY(!DashBoardApi::saveRefused(saved));
        // From here the host refuses saves; the refused change (x = 1) must not show in the next
        // analysis, which still returns the earlier edit.
        module->setRefuseSaves(true);
        ElementViewInfo refused = edited;
        refused.x = 1;
        QVERIFY(DashBoardApi::saveRefused(QCoro::waitFor(api->saveComponent(refused))));
        doc = analyze();
        QCOMPARE(doc->elementViewInfos.at(0), edited);

        // Deleting by component and parent id succeeds once; a repeat finds nothing, and the count
        // returns to the package's four.
        QVERIFY(QCoro::waitFor(api->deleteComponent(added.componentId, added.parentId)).isSucceed());
        QVERIFY(!QCoro::waitFor(api->deleteComponent(added.componentId, added.parentId)).isSucceed());
        doc = analyze();
        QCOMPARE(doc->elementViewInfos.size(), 4);

        // Picture replacement lands in the document.
        const QByteArray png = QCoro::waitFor(testHttp().get(QUrl(DashBoardApi::imageBase(testSession().lanIp()) + QStringLiteral("images/ups.png")), {}, 10000)).body;
        // Background replacement targets parent id "1" as a parent; the next call replaces the
        // first component's picture as a child of parent 1.
        QVERIFY(upload(DashBoardApi::replaceImageFunction(),
                       screenassets::replaceImageProperties(QStringLiteral("new_bg.png"), QStringLiteral("1"), QStringLiteral("parent"), 1),
                       QStringLiteral("new_bg.png"), png).ok);
        QVERIFY(upload(DashBoardApi::replaceImageFunction(),
                       screenassets::replaceImageProperties(QStringLiteral("r.png"), first.componentId, QStringLiteral("child"), 1),
                       QStringLiteral("r.png"), png).ok);
        doc = analyze();
        // Each replacement shows in the document under images/ with its uploaded name.
        QCOMPARE(doc->backgroundImg, QStringLiteral("images/new_bg.png"));
        QCOMPARE(doc->elementViewInfos.at(0).imgPath, QStringLiteral("images/r.png"));
    }

    // A save is decided like every other host outcome: no answer, an empty
    // one or any other text is a save; an error or an exception is not.
    void saveOutcome_data()
    {
        // ReplyValue is a registered metatype, so whole replies can be data columns.
        QTest::addColumn<ReplyValue>("reply");
        QTest::addColumn<bool>("refused");
        QTest::newRow("no answer") << ReplyValue::text(QString()) << false;
        QTest::newRow("succeed") << ReplyValue::text(QStringLiteral("succeed")) << false;
        QTest::newRow("other text") << ReplyValue::text(QStringLiteral("ok")) << false;
        QTest::newRow("an object") << ReplyValue::json(QJsonObject{{QStringLiteral("a"), 1}}) << false;
        // Exception text in a text reply counts as refused even though it is plain text.
        QTest::newRow("exception") << ReplyValue::text(QStringLiteral("java.lang.NullPointerException")) << true;
        QTest::newRow("transport error") << ReplyValue::error(QStringLiteral("Connection refused")) << true;
    }

    void saveOutcome()
    {
        QFETCH(ReplyValue, reply);
        QFETCH(bool, refused);
        // saveRefused needs no host; it decides purely on the reply value.
        QCOMPARE(DashBoardApi::saveRefused(reply), refused);
    }

    void exportWritesAnArchive()
    {
        // Stages the package directly on the host instead of uploading it, so the export starts
        // from a known layout.
        module->setPackage(samplePackage());
        // The export only runs once an analysis has succeeded.
        QVERIFY(analyze());
        QVERIFY(QCoro::waitFor(api->exportConfiguration(4)));
        // The host records the layout number the export asked for, here 4.
        QCOMPARE(module->exportLayouts(), QList<int>{4});
        const DashBoardApi::Download download = QCoro::waitFor(api->downloadExport());
        QVERIFY2(download.ok, qPrintable(download.error));
        // Unpacks the downloaded bytes with a 16777216-byte (1 << 24) limit on unpacked size.
        const auto entries = hostsim::readZip(download.bytes, 1 << 24);
        QVERIFY(entries);
        QStringList names;
        for (const auto &e : *entries)
            names.append(e.name);
        QVERIFY(names.contains(QStringLiteral("config.json")));
        QVERIFY(names.contains(QStringLiteral("images/background.png")));
    }

    void unreadablePackageKeepsNothing()
    {
        // The bytes begin like a zip entry header but are not an archive, so the analysis must
        // yield no document.
        module->setPackage(QByteArrayLiteral("PK\x03\x04 this is not really a zip"));
        QVERIFY(!analyze());
        // Damaged archives never crash the host's reader.
        const QByteArray good = samplePackage();
        // Fixed seed 3, so the 1500 damaged copies are the same on every run and any crash can be
        // reproduced.
        QRandomGenerator rng(3);
        for (int round = 0; round < 1500; ++round) {
            QByteArray bad = good;
            for (int k = 0; k < 4; ++k)
                bad[rng.bounded(int(bad.size()))] = char(rng.generate());
            (void)hostsim::readZip(bad, 1 << 24);
        }
        // The valid sample fails with a 100-byte limit because its entries unpack to more than
        // that.
        QVERIFY(!hostsim::readZip(good, 100));   // unpacks beyond the limit
    }

    void downloadFailureNamesTheStatus()
    {
        // No export was asked of this fresh host, so the download gets 404 and the error is the
        // bare status.
        const DashBoardApi::Download download = QCoro::waitFor(api->downloadExport());
        QVERIFY(!download.ok);
        QCOMPARE(download.error, QStringLiteral("404"));
    }
};

QTEST_GUILESS_MAIN(TestDashBoardApi)
#include "tst_dashboardapi.moc"
