/*
 * Checks how PictureLoader fetches device pictures over HTTP, decodes them scaled, keeps them, and
 * reports each URL through its loaded or failed signal. Two QHttpServer instances play the LAN
 * host and the cloud root's host; initTestCase routes them and binds their ports before any test
 * runs. Each test asks picture() once, gets a null pixmap while the fetch runs, and then polls a
 * QSignalSpy until loaded or failed fires; a later picture() call returns what was kept. Separate
 * tests call decodeScaled directly, check the host allow-list built by hostsOf, check the byte
 * limit, and check that a DeviceItem shows its own loader's picture.
 */
#include <QBuffer>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

#include "TestSupport.h"
#include "cards/DeviceItem.h"
#include "cards/PictureLoader.h"
#include "net/ApiService.h"
#include "net/HttpService.h"
#include <QTcpServer>

// Device pictures named by the host, served by a scripted web server on
// 127.0.0.102: bounded while they arrive, decoded off the UI thread and
// already scaled to the size a card shows.
namespace {
const QString kAddress = QStringLiteral("127.0.0.102");
const QString kCloudAddress = QStringLiteral("127.0.0.103");
const QString kElsewhere = QStringLiteral("127.0.0.104");   // another machine on the host's network
// Host source that allows only the LAN server's address, for tests that don't exercise the cloud
// root.
const PictureLoader::HostSource ownHost = [] { return QStringList{kAddress}; };

// Encodes a solid RGB32 image of the given size as PNG bytes in memory, so both servers and the
// decode rows get real picture data without any files.
QByteArray png(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(0x1e, 0x88, 0xe5));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A PNG header that declares a picture of `side` x `side` pixels.
QByteArray pngDeclaring(int side)
{
    // Starts from a valid 4x4 PNG and overwrites only the IHDR size, so the pixel data stays tiny
    // while the header claims a huge picture; width sits at bytes 16-19 and height at 20-23,
    // big-endian, e.g. 60000 becomes 00 00 EA 60.
    QByteArray bytes = png(QSize(4, 4));
    // IHDR width and height follow the 8-byte signature and the chunk head.
    for (int i = 0; i < 2; ++i) {
        const int at = 16 + 4 * i;
        bytes[at] = char((side >> 24) & 0xff);
        bytes[at + 1] = char((side >> 16) & 0xff);
        bytes[at + 2] = char((side >> 8) & 0xff);
        bytes[at + 3] = char(side & 0xff);
    }
    return bytes;
}
} // namespace

class TestPictureLoader : public QObject
{
    Q_OBJECT
    QHttpServer _server;
    // Second server standing in for the host named by the cloud API root.
    QHttpServer _cloud;
    // Zero until listen() succeeds in initTestCase.
    quint16 _port = 0;
    quint16 _cloudPort = 0;

    // Every LAN-server picture URL is built here from the port bound at start-up.
    QString url(const QString &path) const { return QStringLiteral("http://%1:%2/%3").arg(kAddress).arg(_port).arg(path); }

private slots:
    void initTestCase()
    {
        resetConsoleState();
        _server.route(QStringLiteral("/wide.png"), [] {
            return QHttpServerResponse(QByteArrayLiteral("image/png"), png(QSize(2000, 1000)));
        });
        // A real 8x8 PNG followed by 64 KiB of zero bytes, so the reply is well over the 16 KiB
        // limit set in badRepliesFail while still beginning as a picture.
        _server.route(QStringLiteral("/huge.png"), [] {
            QByteArray bytes = png(QSize(8, 8));
            bytes.append(QByteArray(64 * 1024, '\0'));
            return QHttpServerResponse(QByteArrayLiteral("image/png"), bytes);
        });
        _server.route(QStringLiteral("/text"), [] {
            return QHttpServerResponse(QByteArrayLiteral("text/html"), QByteArrayLiteral("<html>not a picture</html>"));
        });
        // Port 0 lets the system pick a free port; listen() returns 0 when binding fails, which
        // the check turns into a test failure.
        _port = _server.listen(QHostAddress(kAddress), 0);
        QVERIFY(_port != 0);
        _cloud.route(QStringLiteral("/wide.png"), [] {
            return QHttpServerResponse(QByteArrayLiteral("image/png"), png(QSize(2000, 1000)));
        });
        _cloudPort = _cloud.listen(QHostAddress(kCloudAddress), 0);
        QVERIFY(_cloudPort != 0);
    }

    void decodingScalesToTheShownSize_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("expected");   // empty: refused
        // With a side of 120 the 2:1 picture comes back 240x120, keeping its ratio.
        QTest::newRow("wide picture") << png(QSize(2000, 1000)) << QSize(240, 120);
        QTest::newRow("small picture is not enlarged") << png(QSize(40, 30)) << QSize(40, 30);
        QTest::newRow("not a picture") << QByteArray("<b>hello</b>") << QSize();
        QTest::newRow("empty") << QByteArray() << QSize();
        // Only the header claims 60000x60000; the decoder must refuse it rather than allocate that
        // size.
        QTest::newRow("declares a giant picture") << pngDeclaring(60000) << QSize();
    }

    void decodingScalesToTheShownSize()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, expected);
        const QImage image = PictureLoader::decodeScaled(bytes, 120);
        if (expected.isValid())
            QCOMPARE(image.size(), expected);
        else
            QVERIFY(image.isNull());
    }

    void pictureArrivesScaled()
    {
        PictureLoader loader(testHttp(), ownHost);
        QSignalSpy loaded(&loader, &PictureLoader::loaded);
        // The first request starts the fetch and returns null because nothing is kept yet.
        QVERIFY(loader.picture(url(QStringLiteral("wide.png"))).isNull());
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), 10000);
        const QPixmap pm = loader.picture(url(QStringLiteral("wide.png")));
        // The kept pixmap is 120x120 with a device pixel ratio of 2.
        QCOMPARE(pm.size(), QSize(120, 120));
        QCOMPARE(pm.devicePixelRatio(), 2.0);
    }

    // The host names pictures on its own address or the cloud root's host;
    // any other machine is refused without a connection being made.
    void picturesComeOnlyFromTheHost_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("the LAN host") << kAddress << true;
        QTest::newRow("the cloud root's host") << kCloudAddress << true;
        QTest::newRow("another machine") << kElsewhere << false;
    }
    void picturesComeOnlyFromTheHost()
    {
        QFETCH(QString, where);
        QFETCH(bool, allowed);
        // hostsOf reads both the LAN address set here and the host of the API root set on the next
        // line.
        switchLanIp(kAddress);
        testApi().setApiRoot(QStringLiteral("http://%1:%2/api").arg(kCloudAddress).arg(_cloudPort));
        // A bare TCP listener that never answers; if it has no pending connection at the end, the
        // refused URL was never dialled.
        QTcpServer elsewhere;
        QVERIFY(elsewhere.listen(QHostAddress(kElsewhere), 0));
        // Picks the port of whichever listener owns the row's address.
        const quint16 port = where == kAddress ? _port : where == kCloudAddress ? _cloudPort : elsewhere.serverPort();
        const QString address = QStringLiteral("http://%1:%2/wide.png").arg(where).arg(port);

        PictureLoader loader(testHttp(), [] { return PictureLoader::hostsOf(testApi()); });
        QSignalSpy loaded(&loader, &PictureLoader::loaded);
        QSignalSpy failed(&loader, &PictureLoader::failed);
        QVERIFY(loader.picture(address).isNull());
        // Waits for either outcome, since the row decides which one is expected.
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty() || !failed.isEmpty(), 10000);
        QCOMPARE(loaded.size(), allowed ? 1 : 0);
        QCOMPARE(failed.size(), allowed ? 0 : 1);
        // Lets any connection attempt reach the listener before its queue is checked.
        QCoreApplication::processEvents();
        QVERIFY(!elsewhere.hasPendingConnections());
    }

    void badRepliesFail_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("larger than the limit") << QStringLiteral("huge.png");
        QTest::newRow("not an image") << QStringLiteral("text");
        QTest::newRow("missing") << QStringLiteral("nothing-here.png");
    }

    void badRepliesFail()
    {
        QFETCH(QString, path);
        PictureLoader loader(testHttp(), ownHost);
        // Set below the size of huge.png, so that row must fail on size alone.
        loader.setMaxPictureBytes(16 * 1024);
        QSignalSpy failed(&loader, &PictureLoader::failed);
        QSignalSpy loaded(&loader, &PictureLoader::loaded);
        QVERIFY(loader.picture(url(path)).isNull());
        QTRY_VERIFY_WITH_TIMEOUT(!failed.isEmpty(), 10000);
        // failed carries the requested URL as its first argument.
        QCOMPARE(failed.first().first().toString(), url(path));
        QVERIFY(loaded.isEmpty());
        // Failed once, not asked again.
        QVERIFY(loader.picture(url(path)).isNull());
    }

    // A card shows the picture of the loader it was handed, once it has
    // arrived; a card handed none keeps the generic picture.
    void cardShowsThePictureOfItsLoader()
    {
        PictureLoader loader(testHttp(), ownHost);
        DeviceDetailCustom entry;
        entry.deviceDetail.id = QStringLiteral("th-001");
        entry.deviceDetail.name = QStringLiteral("一号机房温湿度");
        entry.deviceDetail.state = QStringLiteral("online");
        entry.deviceDetail.photoUrl = url(QStringLiteral("wide.png"));
        // The card gets the loader through CardServices, with nullptr in the first member; the
        // second card below is built with no services at all.
        DeviceItem withLoader(DeviceItemCallbacks{}, CardServices{nullptr, &loader});
        DeviceItem without(DeviceItemCallbacks{});
        // Compares the pixmaps' cache keys: equal keys mean the picture label shows the very same
        // pixmap.
        const auto shown = [](const DeviceItem &card) {
            return card.findChild<QLabel *>(QStringLiteral("picture"))->pixmap().cacheKey();
        };
        withLoader.setEntry(entry, 0);
        without.setEntry(entry, 0);
        const qint64 generic = shown(without);
        // Before the fetch completes, the card with a loader shows the same generic picture.
        QCOMPARE(shown(withLoader), generic);
        QTRY_VERIFY_WITH_TIMEOUT(!loader.picture(entry.deviceDetail.photoUrl).isNull(), 10000);
        // After the loader holds the picture, the card must switch to exactly that pixmap.
        QTRY_COMPARE(shown(withLoader), loader.picture(entry.deviceDetail.photoUrl).cacheKey());
        // The card without a loader is left on the generic picture.
        QCOMPARE(shown(without), generic);
    }
};

QTEST_MAIN(TestPictureLoader)
#include "tst_pictureloader.moc"
